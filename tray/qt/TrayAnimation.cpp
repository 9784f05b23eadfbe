/*
 * Steps an index through an image list by timer and calls back after each step.
 */
#include "TrayAnimation.h"

namespace vexa {

TrayAnimation::TrayAnimation(TrayImageList* frames, int rateMs, std::function<void()> frameChanged)
    : frames_(frames), frameChanged_(std::move(frameChanged)) {
    connect(&timer_, &QTimer::timeout, this, &TrayAnimation::step);
    timer_.start(rateMs);
}

QIcon TrayAnimation::currentFrame() const { return frames_ ? frames_->image(index_) : QIcon(); }

void TrayAnimation::step() {
    const int count = frames_ ? frames_->count() : 0;
    // Three pictures give 0, 1, 2, 0; an empty list avoids modulo by zero.
    index_ = count > 0 ? (index_ + 1) % count : 0;
    frameChanged_();
}

} // namespace vexa
