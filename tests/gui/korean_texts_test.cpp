// The Korean interface speaks Korean: every visible text of the main window's
// menus, the item menu, the properties dialog and the folder dialog, with Qt's
// own texts from Qt's Korean catalogue. Words the program keeps as they are
// (format names, the program's own English captions) are listed.
#include <QAction>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "app/target_folder_dialog.h"
#include "app/vantelo_Main.h"
#include "browser/item_properties.h"
#include "browser/shell_menu.h"
#include "common/translate.h"
#include "settings/catalogue.h"

using namespace vantelo;

namespace {

// Latin words the Korean interface shows on purpose: format and program
// names, and the captions the program has in English in every language.
const QStringList kKept = {"JPG",   "PNG",   "GIF",   "BMP",   "TGA",   "MNG",   "JNG",        "DDS",
                           "J2K",   "TIFF",  "PSD",   "Exif",  "Vantelo", "About", "Smooth", "Gamma",
                           "Correction", "MMX", "txt", "png",
                           "WebP",  "WEBP",  "AVIF",  "HEIC",  "HEIF",  "JXL"};

// The Latin words of a text that are not kept ones (accelerator marks aside).
QStringList untranslated(const QString& text)
{
    QStringList words;
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]{2,}"));
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    for (auto it = latin.globalMatch(plain); it.hasNext();) {
        const QString word = it.next().captured();
        if (!kKept.contains(word))
            words << word;
    }
    return words;
}

void expectKorean(const QString& where, const QStringList& texts)
{
    for (const QString& text : texts) {
        const QStringList words = untranslated(text);
        QVERIFY2(words.isEmpty(), qPrintable(where + ": \"" + text + "\" has " + words.join(", ")));
    }
}

QStringList menuTexts(const QMenu& menu)
{
    QStringList texts{menu.title()};
    for (const QAction* a : menu.actions()) {
        texts << a->text();
        if (a->menu())
            texts << menuTexts(*a->menu());
    }
    return texts;
}

QStringList widgetTexts(const QWidget& w)
{
    QStringList texts{w.windowTitle()};
    for (const QLabel* l : w.findChildren<QLabel*>())
        if (l->isVisibleTo(&w) && !l->objectName().startsWith(QLatin1String("qt_")) && l->buddy() == nullptr)
            texts << l->text();
    for (const QAbstractButton* b : w.findChildren<QAbstractButton*>())
        if (b->isVisibleTo(&w))
            texts << b->text() << b->toolTip();
    return texts;
}

}  // namespace

class KoreanTextsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setCatalogue(nullptr);  // the program's own (Korean) texts
        installQtTranslations(true);
    }

    void mainWindowMenus()
    {
        TFrmMain window({}, {});
        QStringList texts;
        for (const QMenu* menu : window.findChildren<QMenu*>())
            texts << menuTexts(*menu);
        for (const QAction* a : window.findChildren<QAction*>())
            texts << a->text() << a->toolTip();
        expectKorean(QStringLiteral("main window"), texts);
    }

    void itemMenu()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("notes.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QStringList texts;
        ItemMenuSeams seams;
        seams.choose = [&](QMenu& menu) -> quint32 {
            texts = menuTexts(menu);
            return 0;
        };
        setItemMenuSeams(seams);
        ShowItemMenu(nullptr, TShellNode::NodeFromAbsoluteId(QDir::cleanPath(file.fileName())), {}, nullptr, nullptr);
        setItemMenuSeams({});
        QVERIFY(texts.size() > 5);
        expectKorean(QStringLiteral("item menu"), texts);
    }

    void propertiesDialog()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("사진")));  // the title names the folder
        const ShellNodePtr node = TShellNode::NodeFromAbsoluteId(QDir::cleanPath(dir.filePath(QStringLiteral("사진"))));
        QVERIFY(node);
        ItemPropertiesDialog dialog(nullptr, *node);
        QStringList texts{dialog.windowTitle()};
        for (const QFormLayout* form : dialog.findChildren<QFormLayout*>())
            for (int row = 0; row < form->rowCount(); ++row)
                if (const QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole))
                    if (const auto* l = qobject_cast<const QLabel*>(label->widget()))
                        texts << l->text();
        for (const QPushButton* b : dialog.findChildren<QPushButton*>())
            texts << b->text();
        QVERIFY(texts.size() > 3);
        expectKorean(QStringLiteral("properties"), texts);
    }

    void folderDialog()
    {
        QTemporaryDir dir;
        TargetFolderDialog dialog(nullptr, qtr("저장할 디렉토리를 지정하세요."), dir.path());
        dialog.show();
        expectKorean(QStringLiteral("folder dialog"), widgetTexts(dialog));
    }
};

QTEST_MAIN(KoreanTextsTest)
#include "korean_texts_test.moc"
