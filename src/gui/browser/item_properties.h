// The properties window of one browser item: name, location, type, size,
// modification time and, for pictures, the picture size.
#pragma once

#include <QDialog>

#include "browser/ShellNode.h"

namespace vantelo {

/// The properties window of one item. Each value is a label named after its
/// row ("name", "location", "type", "target", "size", "modified", "picture").
class ItemPropertiesDialog : public QDialog {
public:
    ItemPropertiesDialog(QWidget* parent, const TShellNode& node);
};

}  // namespace vantelo
