/*
 * Checks callbackCodesFor as a table, with no tray or panel running. Each row gives a panel kind,
 * the activation reason Qt reports and the exact list of notification codes that must come out;
 * one parameterized body runs once per row. The two panel kinds are listed apart because the same
 * reason can mean different things: Trigger becomes a left double click for a StatusNotifierItem
 * but a plain left press for XEmbed. In both, every known reason ends with a button release, and
 * Unknown yields nothing.
 */
#include "TrayActivation.h"

#include "NotifyIconData.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

namespace code = tray_notification;

struct ActivationCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    TrayPanel panel;
    QSystemTrayIcon::ActivationReason reason;
    // In order of delivery; an empty list means the activation must produce no notification.
    std::vector<std::uint32_t> expected;
};

class ActivationMapping : public ::testing::TestWithParam<ActivationCase> {};

TEST_P(ActivationMapping, ActivationsBecomeCallbackCodes) {
    // Comparing whole vectors makes a swapped, missing or extra code fail, not just a wrong one.
    EXPECT_EQ(callbackCodesFor(GetParam().panel, GetParam().reason), GetParam().expected);
}

constexpr auto kSni = TrayPanel::StatusNotifierItem;
constexpr auto kXEmbed = TrayPanel::XEmbed;

// The last argument names each test after its row; without it GoogleTest would number them, and
// inserting a row would shift the names.
INSTANTIATE_TEST_SUITE_P(Table, ActivationMapping,
                         ::testing::Values(
                             // StatusNotifierItem: Activate is the double click, ContextMenu a right click,
                             // SecondaryActivate a middle click.
                             ActivationCase{"sni_activate",
                                            kSni,
                                            QSystemTrayIcon::Trigger,
                                            {code::kLeftButtonDoubleClick, code::kLeftButtonUp}},
                             ActivationCase{"sni_context_menu",
                                            kSni,
                                            QSystemTrayIcon::Context,
                                            {code::kRightButtonDown, code::kRightButtonUp}},
                             ActivationCase{"sni_secondary_activate",
                                            kSni,
                                            QSystemTrayIcon::MiddleClick,
                                            {code::kMiddleButtonDown, code::kMiddleButtonUp}},
                             ActivationCase{"sni_unknown", kSni, QSystemTrayIcon::Unknown, {}},
                             // XEmbed: presses and the double click as they come.
                             ActivationCase{"xembed_left_press",
                                            kXEmbed,
                                            QSystemTrayIcon::Trigger,
                                            {code::kLeftButtonDown, code::kLeftButtonUp}},
                             ActivationCase{"xembed_double_click",
                                            kXEmbed,
                                            QSystemTrayIcon::DoubleClick,
                                            {code::kLeftButtonDoubleClick, code::kLeftButtonUp}},
                             ActivationCase{"xembed_right_press",
                                            kXEmbed,
                                            QSystemTrayIcon::Context,
                                            {code::kRightButtonDown, code::kRightButtonUp}},
                             ActivationCase{"xembed_middle_press",
                                            kXEmbed,
                                            QSystemTrayIcon::MiddleClick,
                                            {code::kMiddleButtonDown, code::kMiddleButtonUp}},
                             ActivationCase{"xembed_unknown", kXEmbed, QSystemTrayIcon::Unknown, {}}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace vexa
