// The keys of every dialog: OK is the default button, Enter in any field or
// on a colour box confirms the dialog (or is the field's own) and never opens
// a picker, and the mnemonics of OK and Cancel press them. Offscreen.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "app/about_box.h"
#include "app/effect_setup.h"
#include "common/colour_box.h"
#include "dialogs/ImgSelect.h"
#include "dialogs/convert_settings.h"
#include "dialogs/effect_dialog.h"
#include "settings/catalogue.h"
#include "tools/exif_window.h"
#include "viewer/frmsetupSlideDlg.h"

using namespace vantelo;

namespace {

// A dialog under test and its two buttons (no Cancel in a window that only informs).
struct DialogUnderTest {
    std::unique_ptr<QDialog> dialog;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
};

using DialogMaker = std::function<DialogUnderTest(ConversionJob& job, const QString& folder, const QString& picture)>;

DialogUnderTest effectDialog(OperationKind code, ConversionJob& job)
{
    std::unique_ptr<TEffectDialog> dialog = makeEffectDialog(code, nullptr, job);
    QPushButton* ok = dialog->okButton();
    QPushButton* cancel = dialog->cancelButton();
    return {std::move(dialog), ok, cancel};
}

template <typename Dialog>
DialogUnderTest withButtons(std::unique_ptr<Dialog> dialog, QPushButton* cancel)
{
    QPushButton* ok = dialog->okButton();
    return {std::move(dialog), ok, cancel};
}

struct DialogRow {
    const char* name;
    DialogMaker make;
    bool mnemonics = true;  ///< OK and Cancel carry mnemonics ("확인(&O)", "취소(&C)")
};

// The dialogs and how each is made.
const std::vector<DialogRow>& dialogMakers()
{
    static const std::vector<DialogRow> makers = {
        {"resize", [](ConversionJob& job, auto&, auto&) { return effectDialog(OperationKind::Resize, job); }},
        {"turn and flip", [](ConversionJob& job, auto&, auto&) { return effectDialog(OperationKind::FlipH, job); }},
        {"colour", [](ConversionJob& job, auto&, auto&) { return effectDialog(OperationKind::Colour, job); }},
        {"rotate", [](ConversionJob& job, auto&, auto&) { return effectDialog(OperationKind::Rotate, job); }},
        {"gamma", [](ConversionJob& job, auto&, auto&) { return effectDialog(OperationKind::Gamma, job); }},
        {"image blend", [](ConversionJob& job, auto&, auto&) { return effectDialog(OperationKind::BlendImage, job); }},
        {"text", [](ConversionJob& job, auto&, auto&) { return effectDialog(OperationKind::BlendText, job); }},
        {"matrix filter", [](ConversionJob& job, auto&, auto&) { return effectDialog(OperationKind::MatrixFilter, job); }},
        {"round corners", [](ConversionJob& job, auto&, auto&) { return effectDialog(OperationKind::RoundCorners, job); }},
        {"settings",
         [](ConversionJob&, auto&, auto&) {
             auto dialog = std::make_unique<TConvertset>();
             dialog->setValues(Settings{});
             QPushButton* cancel = dialog->cancelButton();
             return withButtons(std::move(dialog), cancel);
         }},
        {"image picker",
         [](ConversionJob&, const QString& folder, auto&) {
             ImagePickerSetup setup;
             setup.folder = folder;
             auto dialog = std::make_unique<TSEImgSelect>(nullptr, setup);
             QPushButton* cancel = dialog->closeButton();
             return withButtons(std::move(dialog), cancel);
         }},
        {"slide show",
         [](ConversionJob&, auto&, auto&) {
             auto dialog = std::make_unique<TSetUpSlideDlg>();
             QPushButton* cancel = dialog->cancelButton();
             return withButtons(std::move(dialog), cancel);
         }},
        {"exif",
         [](ConversionJob&, auto&, const QString& picture) {
             return withButtons(std::make_unique<TViewexifrm>(nullptr, picture), nullptr);
         }},
        {"about", [](ConversionJob&, auto&, auto&) { return withButtons(std::make_unique<TAboutBox>(), nullptr); }},
    };
    return makers;
}

// The widgets Enter can reach: every field, list and button that takes focus,
// OK and Cancel aside (Enter on a focused button presses that button). An
// edit inside a spin box or a list counts as its owner.
QList<QWidget*> focusableFields(const DialogUnderTest& d)
{
    QList<QWidget*> fields;
    for (QWidget* w : d.dialog->findChildren<QWidget*>()) {
        if (w == d.ok || w == d.cancel || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(d.dialog.get()) ||
            !w->isEnabled())
            continue;
        if (qobject_cast<QLineEdit*>(w) &&
            (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) || qobject_cast<QComboBox*>(w->parentWidget())))
            continue;
        fields << w;
    }
    return fields;
}

// Watches for any modal window other than the dialog itself (a colour
// dialog, the image picker, a message box), notes its class and closes it.
class PickerWatch : public QObject {
public:
    explicit PickerWatch(QDialog* dialog) : m_dialog(dialog)
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == m_dialog)
                return;
            opened << QString::fromLatin1(modal->metaObject()->className());
            if (auto* other = qobject_cast<QDialog*>(modal))
                other->reject();
            else
                modal->close();
        });
        m_timer.start();
    }
    QStringList opened;

private:
    QDialog* m_dialog;
    QTimer m_timer;
};

}  // namespace

class DialogKeysTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_picture;

    DialogUnderTest make(ConversionJob& job)
    {
        QFETCH(int, maker);
        job.files = {m_picture.toStdString()};
        job.targetFolder = m_root.path().toStdString();
        job.overrideExtension = ".jpg";
        return dialogMakers()[std::size_t(maker)].make(job, m_root.path(), m_picture);
    }

    void dialogs(bool withMnemonicsOnly = false)
    {
        QTest::addColumn<int>("maker");
        for (std::size_t i = 0; i < dialogMakers().size(); ++i)
            if (dialogMakers()[i].mnemonics || !withMnemonicsOnly)
                QTest::newRow(dialogMakers()[i].name) << int(i);
    }

    static void showActive(QDialog& dialog)
    {
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        qputenv("XDG_CACHE_HOME", m_root.filePath(QStringLiteral("cache")).toUtf8());
        m_picture = m_root.filePath(QStringLiteral("photo.png"));
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(qRgb(40, 120, 200));
        QVERIFY(picture.save(m_picture));
        setCatalogue(nullptr);  // Korean texts
    }

    void okIsTheDefaultButton_data() { dialogs(); }
    void okIsTheDefaultButton()
    {
        ConversionJob job;
        DialogUnderTest d = make(job);
        d.dialog->show();
        QVERIFY(d.ok->isDefault());
        for (const QPushButton* button : d.dialog->findChildren<QPushButton*>())
            QVERIFY2(button == d.ok || !button->isDefault(), qPrintable(button->text()));
        // A colour box never becomes the default by taking the focus.
        for (TColourBox* box : d.dialog->findChildren<TColourBox*>()) {
            QVERIFY(!box->autoDefault());
            box->setFocus();
            QVERIFY(!box->isDefault());
        }
    }

    // Enter in each field in turn: the dialog is confirmed (it is shown again
    // for the next field) or the field keeps the key; nothing else opens and
    // the dialog is never cancelled.
    void enterConfirmsAndOpensNoPicker_data() { dialogs(); }
    void enterConfirmsAndOpensNoPicker()
    {
        ConversionJob job;
        DialogUnderTest d = make(job);
        d.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.dialog.get()));
        const QList<QWidget*> fields = focusableFields(d);
        QVERIFY(!fields.isEmpty() || !d.cancel);
        PickerWatch watch(d.dialog.get());
        for (QWidget* field : fields) {
            const QString name = QString::fromLatin1(field->metaObject()->className()) + " " + field->objectName();
            if (!d.dialog->isVisible()) {
                d.dialog->setResult(0);
                d.dialog->show();
            }
            field->setFocus();
            QTest::keyClick(field, Qt::Key_Return);
            QTest::qWait(30);
            QVERIFY2(watch.opened.isEmpty(), qPrintable(name + " opened " + watch.opened.join(", ")));
            QVERIFY2(d.dialog->isVisible() || d.dialog->result() == QDialog::Accepted, qPrintable(name));
        }
        // Enter with the focus nowhere in particular confirms.
        if (!d.dialog->isVisible())
            d.dialog->show();
        d.dialog->setResult(0);
        d.dialog->setFocus();
        QTest::keyClick(d.dialog.get(), Qt::Key_Return);
        QTest::qWait(30);
        QVERIFY(watch.opened.isEmpty());
        QCOMPARE(d.dialog->result(), int(QDialog::Accepted));
        QVERIFY(!d.dialog->isVisible());
    }

    // Alt and the underlined letter press OK and Cancel.
    void mnemonicsPressTheButtons_data() { dialogs(true); }
    void mnemonicsPressTheButtons()
    {
        ConversionJob job;
        DialogUnderTest d = make(job);
        const std::pair<QPushButton*, int> buttons[] = {{d.ok, QDialog::Accepted}, {d.cancel, QDialog::Rejected}};
        for (const auto& [button, result] : buttons) {
            if (!button)
                continue;  // a window with OK alone
            const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
            QVERIFY2(!mnemonic.isEmpty(), qPrintable(button->text()));
            d.dialog->setResult(-1);
            showActive(*d.dialog);
            QTest::keySequence(d.dialog.get(), mnemonic);
            QTRY_VERIFY(!d.dialog->isVisible());
            QCOMPARE(d.dialog->result(), result);
        }
    }
};

QTEST_MAIN(DialogKeysTest)
#include "dialog_keys_test.moc"
