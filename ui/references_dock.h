// The dock "Ссылки": for the selected element, which commands refer to it and which elements
// its own commands refer to; a double-click on an entry goes to that element.
#pragma once

#include <QDockWidget>
#include <QStringList>

#include "model/config_image.h"
#include "model/element_names.h"

class QListWidget;
class QListWidgetItem;

// The dock's lines for element (kind, i): a heading, then one line per reference.
struct ReferenceLine {
    QString text;
    int kind = -1;  // the element the line leads to; -1 for a heading or a number that is none
    int index = -1;
};
std::vector<ReferenceLine> referenceLines(const ConfigImage& image, const ElementNames& names, int kind, int i);

class TReferencesDock : public QDockWidget {
    Q_OBJECT
public:
    explicit TReferencesDock(QWidget* parent = nullptr);

    // Shows the references of element (kind, i).
    void showElement(const ConfigImage& image, const ElementNames& names, int kind, int i);
    QListWidget* list() const { return list_; }

signals:
    // An entry naming an element was double-clicked.
    void elementActivated(int kind, int index);

private:
    QListWidget* list_;
};
