// A Wayland client for the focus test: shows a window and, once the compositor has given it the
// focus, asks the compositor for an xdg-activation token, as a launcher does, and prints it on a
// line of its own; then runs until it is ended.
#include "xdg-activation-v1-client-protocol.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <qpa/qplatformnativeinterface.h>
#include <string>
#include <wayland-client.h>

namespace {

struct Activation {
    xdg_activation_v1* global = nullptr;
    std::string token;
    bool done = false;
};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t /*version*/) {
    auto* activation = static_cast<Activation*>(data);
    if (activation->global == nullptr && std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
        activation->global = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
}

void onGlobalRemove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

void onDone(void* data, xdg_activation_token_v1* /*token*/, const char* token) {
    auto* activation = static_cast<Activation*>(data);
    activation->token = token;
    activation->done = true;
}

constexpr wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};
constexpr xdg_activation_token_v1_listener kTokenListener{onDone};

/// A token from the compositor, or "" when it offers none. Qt reads the default queue on a thread
/// of its own, so the requests go on a queue of ours.
std::string requestToken() {
    auto* display = static_cast<wl_display*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
    if (display == nullptr) {
        return {};
    }
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    Activation activation;
    wl_registry_add_listener(registry, &kRegistryListener, &activation);
    wl_display_roundtrip_queue(display, queue);
    if (activation.global != nullptr) {
        xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(activation.global);
        xdg_activation_token_v1_add_listener(token, &kTokenListener, &activation);
        xdg_activation_token_v1_commit(token);
        while (!activation.done && wl_display_roundtrip_queue(display, queue) >= 0) {
        }
        xdg_activation_token_v1_destroy(token);
        xdg_activation_v1_destroy(activation.global);
    }
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_display_flush(display);
    wl_event_queue_destroy(queue);
    return activation.token;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("focus-holder"));
    window.resize(240, 120);
    bool printed = false;
    QObject::connect(&application, &QGuiApplication::focusWindowChanged, [&](QWindow* focus) {
        if (focus == nullptr || printed) {
            return;
        }
        printed = true;
        std::printf("%s\n", requestToken().c_str());
        std::fflush(stdout);
    });
    window.show();
    return QApplication::exec();
}
