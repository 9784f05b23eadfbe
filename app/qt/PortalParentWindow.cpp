#include "PortalParentWindow.h"

#include "xdg-foreign-unstable-v1-client-protocol.h"
#include "xdg-foreign-unstable-v2-client-protocol.h"

#include <QGuiApplication>
#include <QObject>
#include <QWidget>
#include <QWindow>
#include <cstring>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

namespace vexa {
namespace {

/// The window's surface exported with xdg-foreign (the second version where the compositor has it,
/// else the first) over Qt's connection, on an event queue of its
/// own (Qt reads the default queue on its own thread). The handle stays valid while this lives:
/// it is a child of the window.
class WaylandExport final : public QObject {
public:
    WaylandExport(QWidget& window, wl_display* display, wl_surface* surface)
        : QObject(&window), display_(display), queue_(wl_display_create_queue(display)) {
        setObjectName(QStringLiteral("vexa-wayland-export"));
        wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        if (queue_ == nullptr || wrapper_ == nullptr) {
            return;
        }
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
        registry_ = wl_display_get_registry(wrapper_);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
        if (wl_display_roundtrip_queue(display_, queue_) < 0) {
            return;
        }
        if (exporter_ != nullptr) {
            exported_ = zxdg_exporter_v2_export_toplevel(exporter_, surface);
            zxdg_exported_v2_add_listener(exported_, &kExportedListener, this);
        } else if (exporterV1_ != nullptr) {
            exportedV1_ = zxdg_exporter_v1_export(exporterV1_, surface);
            zxdg_exported_v1_add_listener(exportedV1_, &kExportedV1Listener, this);
        } else {
            return;
        }
        while (handle_.empty() && wl_display_roundtrip_queue(display_, queue_) >= 0) {
        }
    }
    ~WaylandExport() override {
        if (exported_ != nullptr) {
            zxdg_exported_v2_destroy(exported_);
        }
        if (exporter_ != nullptr) {
            zxdg_exporter_v2_destroy(exporter_);
        }
        if (exportedV1_ != nullptr) {
            zxdg_exported_v1_destroy(exportedV1_);
        }
        if (exporterV1_ != nullptr) {
            zxdg_exporter_v1_destroy(exporterV1_);
        }
        if (registry_ != nullptr) {
            wl_registry_destroy(registry_);
        }
        if (wrapper_ != nullptr) {
            wl_proxy_wrapper_destroy(wrapper_);
        }
        if (queue_ != nullptr) {
            wl_display_flush(display_);
            wl_event_queue_destroy(queue_);
        }
    }
    WaylandExport(const WaylandExport&) = delete;
    WaylandExport& operator=(const WaylandExport&) = delete;

    /// Empty when the compositor has no exporter.
    const std::string& handle() const { return handle_; }

private:
    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t /*version*/) {
        auto* self = static_cast<WaylandExport*>(data);
        if (self->exporter_ == nullptr && std::strcmp(interface, zxdg_exporter_v2_interface.name) == 0) {
            self->exporter_ = static_cast<zxdg_exporter_v2*>(
                wl_registry_bind(registry, name, &zxdg_exporter_v2_interface, 1));
        } else if (self->exporterV1_ == nullptr &&
                   std::strcmp(interface, zxdg_exporter_v1_interface.name) == 0) {
            self->exporterV1_ = static_cast<zxdg_exporter_v1*>(
                wl_registry_bind(registry, name, &zxdg_exporter_v1_interface, 1));
        }
    }
    static void onGlobalRemove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}
    static void onHandle(void* data, zxdg_exported_v2* /*exported*/, const char* handle) {
        static_cast<WaylandExport*>(data)->handle_ = handle;
    }
    static constexpr wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};
    static void onHandleV1(void* data, zxdg_exported_v1* /*exported*/, const char* handle) {
        static_cast<WaylandExport*>(data)->handle_ = handle;
    }
    static constexpr zxdg_exported_v2_listener kExportedListener{onHandle};
    static constexpr zxdg_exported_v1_listener kExportedV1Listener{onHandleV1};

    wl_display* display_;
    wl_event_queue* queue_;
    wl_display* wrapper_ = nullptr;
    wl_registry* registry_ = nullptr;
    zxdg_exporter_v2* exporter_ = nullptr;
    zxdg_exported_v2* exported_ = nullptr;
    zxdg_exporter_v1* exporterV1_ = nullptr;
    zxdg_exported_v1* exportedV1_ = nullptr;
    std::string handle_;
};

std::string waylandParentWindow(const QWidget& window) {
    auto& owner = const_cast<QWidget&>(window); // the export lives with the window
    if (auto* existing = owner.findChild<WaylandExport*>(QStringLiteral("vexa-wayland-export"),
                                                         Qt::FindDirectChildrenOnly)) {
        return existing->handle().empty() ? std::string() : "wayland:" + existing->handle();
    }
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    QWindow* handle = owner.windowHandle();
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* surface = handle == nullptr
                        ? nullptr
                        : static_cast<wl_surface*>(native->nativeResourceForWindow("surface", handle));
    if (display == nullptr || surface == nullptr) {
        return {};
    }
    const auto* exported = new WaylandExport(owner, display, surface);
    return exported->handle().empty() ? std::string() : "wayland:" + exported->handle();
}

} // namespace

std::string portalParentWindow(const QWidget& window) {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("wayland")) {
        return waylandParentWindow(window);
    }
    if (platform == QLatin1String("xcb")) {
        return "x11:" + QString::number(window.winId(), 16).toStdString();
    }
    return {};
}

} // namespace vexa
