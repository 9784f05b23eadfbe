/*
 * Checks how the registry hands out identifiers and where it stops. A new entry gets the last
 * identifier plus one, so a gap in the middle stays open while one freed at the end returns. Each
 * test builds its own list, so numbering starts at 1 whatever ran before.
 */
#include "TrayIconList.h"

#include "NotifyIconError.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

// The registry only stores the pointers; distinct addresses stand for distinct components.
TTrayIcon* component(std::intptr_t n) { return reinterpret_cast<TTrayIcon*>(n * 16); }

TEST(TrayIconRegistry, IdentifiersAscendFromOne) {
    TrayIconRegistry list;
    EXPECT_EQ(list.add(component(1)), 1);
    EXPECT_EQ(list.add(component(2)), 2);
    EXPECT_EQ(list.add(component(3)), 3);
    EXPECT_EQ(list.find(2), component(2));
    EXPECT_EQ(list.find(4), nullptr);
    list.remove(1);
    // The last identifier is 3, so the next is 4 although 1 is free.
    EXPECT_EQ(list.add(component(4)), 4);
    EXPECT_EQ(list.ids(), (std::vector<std::int32_t>{2, 3, 4}));
    list.remove(2);
    list.remove(3);
    list.remove(4);
    EXPECT_EQ(list.add(component(5)), 1) << "an empty list starts again at 1";
}

TEST(TrayIconRegistry, RemovingAnUnknownIdentifierChangesNothing) {
    TrayIconRegistry list;
    list.add(component(1));
    list.remove(7);
    EXPECT_EQ(list.ids(), std::vector<std::int32_t>{1});
}

TEST(TrayIconRegistry, HoldsAtMostOneHundredEntries) {
    TrayIconRegistry list;
    for (std::intptr_t i = 1; i <= 100; ++i) {
        list.add(component(i));
    }
    try {
        list.add(component(101));
        FAIL() << "the 101st entry was taken";
    } catch (const ENotifyIconError& error) {
        EXPECT_STREQ(error.what(), "タスクトレイにアイコンを登録できません。");
    }
    EXPECT_EQ(list.size(), 100u);
    EXPECT_EQ(list.ids().back(), 100);
    list.remove(100);
    // With 100 removed the last entry is 99, so the place and the number 100 are both available
    // again.
    EXPECT_EQ(list.add(component(102)), 100);
}

} // namespace
} // namespace vexa
