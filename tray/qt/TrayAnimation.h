#pragma once

#include "TrayImageList.h"

#include <QPointer>
#include <QTimer>
#include <functional>

namespace vexa {

/// Steps through the pictures of an image list at a fixed rate on the main thread's timer and
/// reports each step; the frame sent while a tray icon animates.
class TrayAnimation : public QObject {
    Q_OBJECT
public:
    /// Starts on the first picture of `frames`; `frameChanged` runs after each later step.
    TrayAnimation(TrayImageList* frames, int rateMs, std::function<void()> frameChanged);

    /// The picture of the current frame; null when the list is gone or empty.
    QIcon currentFrame() const;
    /// Moves to the next picture, wrapping at the end, and reports it.
    void step();
    /// Ends the stepping; the current frame stays.
    void stop() { timer_.stop(); }

private:
    QPointer<TrayImageList> frames_;
    int index_ = 0;
    QTimer timer_;
    std::function<void()> frameChanged_;
};

} // namespace vexa
