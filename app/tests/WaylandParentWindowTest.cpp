// The name the desktop portal gets for the program's window on GNOME's Wayland: a handle that
// mutter's xdg-foreign knows, checked by importing it on a connection of the test's own.
#include "PortalParentWindow.h"
#include "xdg-foreign-unstable-v1-client-protocol.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <cstring>
#include <gtest/gtest.h>
#include <wayland-client.h>

namespace vexa {
namespace {

/// Whether the compositor keeps a window under exported `handle` (on xdg-foreign's first version,
/// which GNOME 43 has and its portal uses): an unknown handle's import is
/// destroyed at once.
class ForeignImporter {
public:
    ForeignImporter() : display_(wl_display_connect(nullptr)) {
        if (display_ == nullptr) {
            return;
        }
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
        wl_display_roundtrip(display_);
    }
    ~ForeignImporter() {
        if (importer_ != nullptr) {
            zxdg_importer_v1_destroy(importer_);
        }
        if (registry_ != nullptr) {
            wl_registry_destroy(registry_);
        }
        if (display_ != nullptr) {
            wl_display_disconnect(display_);
        }
    }
    ForeignImporter(const ForeignImporter&) = delete;
    ForeignImporter& operator=(const ForeignImporter&) = delete;

    bool available() const { return importer_ != nullptr; }
    /// The compositor's globals, for a failing test's message.
    const std::string& globals() const { return globals_; }

    bool knows(const std::string& handle) {
        bool destroyed = false;
        zxdg_imported_v1* imported = zxdg_importer_v1_import(importer_, handle.c_str());
        zxdg_imported_v1_add_listener(imported, &kImportedListener, &destroyed);
        wl_display_roundtrip(display_);
        zxdg_imported_v1_destroy(imported);
        return !destroyed;
    }

private:
    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t /*version*/) {
        auto* self = static_cast<ForeignImporter*>(data);
        self->globals_ += std::string(interface) + " ";
        if (std::strcmp(interface, zxdg_importer_v1_interface.name) == 0) {
            self->importer_ = static_cast<zxdg_importer_v1*>(
                wl_registry_bind(registry, name, &zxdg_importer_v1_interface, 1));
        }
    }
    static void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
    static void onDestroyed(void* data, zxdg_imported_v1*) { *static_cast<bool*>(data) = true; }
    static constexpr wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};
    static constexpr zxdg_imported_v1_listener kImportedListener{onDestroyed};

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    zxdg_importer_v1* importer_ = nullptr;
    std::string globals_;
};

TEST(VexaWindowOnGnome, GivesThePortalAHandleOfItsWindowThatMutterKnows) {
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    int argc = 1;
    char name[] = "vexa_server_gnome_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), "wayland");
    ForeignImporter importer;
    ASSERT_TRUE(importer.available()) << "mutter offers no xdg-foreign importer: " << importer.globals();

    QWidget window;
    window.setWindowTitle(QStringLiteral("ヴェクサ"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::string parent = portalParentWindow(window);
    ASSERT_TRUE(parent.starts_with("wayland:")) << parent;
    EXPECT_EQ(portalParentWindow(window), parent) << "one export for the window's life";
    EXPECT_TRUE(importer.knows(parent.substr(8))) << parent;
    EXPECT_FALSE(importer.knows("no-such-handle"));
}

} // namespace
} // namespace vexa
