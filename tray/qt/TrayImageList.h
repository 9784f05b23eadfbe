#pragma once

#include <QIcon>
#include <QList>
#include <QObject>

namespace vexa {

/// An ordered list of pictures shared by reference, such as the frames of an icon animation.
/// Components that refer to a list forget it when it is destroyed.
class TrayImageList : public QObject {
    Q_OBJECT
public:
    explicit TrayImageList(QObject* parent = nullptr) : QObject(parent) {}

    /// Appends `image`; returns its index.
    int add(const QIcon& image) {
        images_.append(image);
        return static_cast<int>(images_.size() - 1);
    }
    /// The picture at `index`, or a null icon outside the list.
    QIcon image(int index) const {
        return index >= 0 && index < images_.size() ? images_.at(index) : QIcon();
    }
    int count() const { return static_cast<int>(images_.size()); }

private:
    QList<QIcon> images_;
};

} // namespace vexa
