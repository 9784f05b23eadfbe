#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>

namespace vexa {

/// Whether an XEmbed notification area (the owner of a _NET_SYSTEM_TRAY_Sn selection) runs on the
/// xcb platform's display, asked over Qt's own connection without asking Qt's tray. False on every
/// other platform.
bool xembedTrayRuns();

/// Watches Qt's own X connection for an XEmbed notification area that starts: its MANAGER message
/// on the root window, which every system tray sends when it takes its selection. Does nothing on a
/// platform other than xcb.
class XEmbedTrayWatch final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit XEmbedTrayWatch(QObject* parent = nullptr);
    ~XEmbedTrayWatch() override;
    XEmbedTrayWatch(const XEmbedTrayWatch&) = delete;
    XEmbedTrayWatch& operator=(const XEmbedTrayWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    /// A tray took its selection; emitted from the event loop, after Qt has seen the message too.
    void trayStarted();

private:
    std::uint32_t managerAtom_ = 0; ///< 0 when not watching
};

} // namespace vexa
