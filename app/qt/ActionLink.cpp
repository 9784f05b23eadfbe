#include "ActionLink.h"

#include <QAbstractButton>
#include <memory>

namespace vexa {

namespace {

/// Follows `action`'s enabled state and caption changes for one bound control. `caption` reads
/// the control's caption, `setCaption` writes it; `matches` says whether the control's caption
/// follows a change from the previous caption of the action.
template <class Control>
void follow(Control* control, QAction* action, std::function<bool(const QString&, const QString&)> matches) {
    if (control->text().isEmpty()) {
        control->setText(action->text());
    }
    control->setEnabled(action->isEnabled());
    // The action's caption as the control saw it last; QAction::changed does not say what changed.
    auto previous = std::make_shared<QString>(action->text());
    QObject::connect(action, &QAction::changed, control, [control, action, previous, matches] {
        control->setEnabled(action->isEnabled());
        const QString caption = action->text();
        if (caption != *previous) {
            if (matches(control->text(), *previous)) {
                control->setText(caption);
            }
            *previous = caption;
        }
    });
}

} // namespace

bool sameMenuCaption(const QString& first, const QString& second) {
    QString a = first;
    QString b = second;
    a.remove(QLatin1Char('&'));
    b.remove(QLatin1Char('&'));
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

void linkButton(QAbstractButton* button, QAction* action, ActionExecutor execute) {
    follow(button, action, [](const QString& own, const QString& previous) { return own == previous; });
    QObject::connect(button, &QAbstractButton::clicked, action, [action, execute] { execute(action); });
}

void linkMenuItem(QAction* item, QAction* action, ActionExecutor execute) {
    follow(item, action, sameMenuCaption);
    QObject::connect(item, &QAction::triggered, action, [action, execute] { execute(action); });
}

} // namespace vexa
