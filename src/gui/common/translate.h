// The windows' one way to a translated caption: the core's catalogue, as a QString.
#pragma once

#include <QString>

#include <string_view>

namespace vantelo {

/// Translates a Korean text through the installed catalogue (see tr() in
/// settings/catalogue.h) and hands it back as a QString.
QString qtr(std::string_view korean);

/// Loads Qt's own Korean translations (the colour dialog, message box buttons)
/// when the program speaks Korean, from Qt's translations folder; without them
/// Qt's dialogs stay English. Call once after the application object exists.
void installQtTranslations(bool korean);

}  // namespace vantelo
