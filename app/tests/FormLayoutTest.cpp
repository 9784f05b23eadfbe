// The stored layout in two places: the table the Windows window is built from and the .ui file
// the Qt window is built from hold the same window, number for number and text for text.
#include "FormLayout.h"

#include "QStringPrinting.h"

#include <QFile>
#include <QRect>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace vexa {
namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// What a .ui file says of one widget or action: its properties as text, its geometry and sizes.
struct UiObject {
    QString className;
    QString name;
    std::optional<QRect> geometry;
    std::optional<QSize> minimumSize;
    std::optional<QSize> maximumSize;
    QString text;
    QString windowTitle;
    QString alignment;
};

struct UiForm {
    UiObject window;
    std::vector<UiObject> widgets;
    std::vector<UiObject> actions;
};

int readNumber(QXmlStreamReader& reader) { return reader.readElementText().toInt(); }

void readProperty(QXmlStreamReader& reader, UiObject& object) {
    const QString property = reader.attributes().value(QStringLiteral("name")).toString();
    while (reader.readNextStartElement()) {
        const QStringView value = reader.name();
        if (value == QStringLiteral("rect") || value == QStringLiteral("size")) {
            QRect rect;
            QSize size;
            while (reader.readNextStartElement()) {
                const QString field = reader.name().toString();
                const int number = readNumber(reader);
                if (field == QStringLiteral("x")) {
                    rect.moveLeft(number);
                } else if (field == QStringLiteral("y")) {
                    rect.moveTop(number);
                } else if (field == QStringLiteral("width")) {
                    size.setWidth(number);
                } else if (field == QStringLiteral("height")) {
                    size.setHeight(number);
                }
            }
            rect.setSize(size);
            if (property == QStringLiteral("geometry")) {
                object.geometry = rect;
            } else if (property == QStringLiteral("minimumSize")) {
                object.minimumSize = size;
            } else if (property == QStringLiteral("maximumSize")) {
                object.maximumSize = size;
            }
        } else {
            const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            if (property == QStringLiteral("text")) {
                object.text = text;
            } else if (property == QStringLiteral("windowTitle")) {
                object.windowTitle = text;
            } else if (property == QStringLiteral("alignment")) {
                object.alignment = text;
            }
        }
    }
}

/// Reads the element `reader` stands on (a widget or an action) into `object`, its child widgets
/// and actions into `form`.
void readObject(QXmlStreamReader& reader, UiObject& object, UiForm& form) {
    object.className = reader.attributes().value(QStringLiteral("class")).toString();
    object.name = reader.attributes().value(QStringLiteral("name")).toString();
    while (reader.readNextStartElement()) {
        if (reader.name() == QStringLiteral("property")) {
            readProperty(reader, object);
        } else if (reader.name() == QStringLiteral("widget")) {
            readObject(reader, form.widgets.emplace_back(), form);
        } else if (reader.name() == QStringLiteral("action")) {
            readObject(reader, form.actions.emplace_back(), form);
        } else {
            reader.skipCurrentElement();
        }
    }
}

UiForm readUiFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader reader(&file);
    UiForm form;
    while (reader.readNextStartElement()) {
        if (reader.name() == QStringLiteral("widget")) {
            readObject(reader, form.window, form);
        } else if (reader.name() != QStringLiteral("ui")) {
            reader.skipCurrentElement();
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return form;
}

QString uiClassOf(form_layout::ControlKind kind) {
    switch (kind) {
    case form_layout::ControlKind::SpinEdit:
        return QStringLiteral("vexa::TWinSpinEdit");
    case form_layout::ControlKind::Button:
        return QStringLiteral("QPushButton");
    case form_layout::ControlKind::Label:
    case form_layout::ControlKind::Picture:
        break;
    }
    return QStringLiteral("QLabel");
}

class FormLayout : public ::testing::Test {
protected:
    const UiForm ui = readUiFile(QStringLiteral(VEXA_FORM_UI_FILE));
};

TEST_F(FormLayout, TheWindowHasTheTablesCaptionAndFixedSize) {
    const QSize client(form_layout::kClientWidth, form_layout::kClientHeight);
    ASSERT_TRUE(ui.window.geometry);
    EXPECT_EQ(ui.window.geometry->size(), client);
    EXPECT_EQ(ui.window.minimumSize, client);
    EXPECT_EQ(ui.window.maximumSize, client);
    EXPECT_EQ(ui.window.windowTitle, qs(form_layout::kCaption));
}

TEST_F(FormLayout, EveryControlHasTheTablesPlaceSizeTextAndKindInTheTablesOrder) {
    ASSERT_EQ(ui.widgets.size(), form_layout::kControls.size());
    for (std::size_t i = 0; i < ui.widgets.size(); ++i) {
        const UiObject& widget = ui.widgets[i];
        const form_layout::ControlLayout& layout = form_layout::kControls[i];
        const std::string name(layout.name);
        EXPECT_EQ(widget.name, qs(layout.name)) << "control " << i;
        EXPECT_EQ(widget.className, uiClassOf(layout.kind)) << name;
        ASSERT_TRUE(widget.geometry) << name;
        const QRect& placed = *widget.geometry;
        EXPECT_EQ((std::vector<int>{placed.x(), placed.y(), placed.width(), placed.height()}),
                  (std::vector<int>{layout.left, layout.top, layout.width, layout.height}))
            << name << ": left, top, width, height";
        EXPECT_EQ(widget.text, qs(layout.text)) << name;
        EXPECT_EQ(widget.alignment.contains(QStringLiteral("Qt::AlignHCenter")), layout.centred) << name;
    }
}

TEST_F(FormLayout, TheActionsHaveTheTablesNamesAndCaptionsInTheTablesOrder) {
    ASSERT_EQ(ui.actions.size(), form_layout::kActions.size());
    for (std::size_t i = 0; i < ui.actions.size(); ++i) {
        EXPECT_EQ(ui.actions[i].name, qs(form_layout::kActions[i].name)) << "action " << i;
        EXPECT_EQ(ui.actions[i].text, qs(form_layout::kActions[i].caption)) << "action " << i;
    }
}

} // namespace
} // namespace vexa
