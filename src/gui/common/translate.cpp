// The windows' one way to a translated caption.
#include "common/translate.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "settings/catalogue.h"

namespace vantelo {

QString qtr(std::string_view korean)
{
    return QString::fromStdString(tr(korean));
}

void installQtTranslations(bool korean)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!korean || !app)
        return;
    // "qt_ko" names the Korean catalogues of Qt's modules (qtbase_ko among them).
    auto* translator = new QTranslator(app);
    if (translator->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

}  // namespace vantelo
