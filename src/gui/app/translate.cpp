// The windows' one way to a translated caption.
#include "app/translate.h"

#include "settings/catalogue.h"

namespace vantelo {

QString qtr(std::string_view korean)
{
    return QString::fromStdString(tr(korean));
}

}  // namespace vantelo
