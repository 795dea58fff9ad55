// Shared pieces of the viewer's tests: pictures made in code, a folder of
// them shown by a real image list, and the steps a user takes in the viewer.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <vector>

#include "browser/FolderListView.h"
#include "imagefiles/vanteloImaging.h"
#include "viewer/viewDlg.h"
#include "test_images.h"

namespace vantelo::viewer_test {

inline QImage solid(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

/// One-pixel black and white columns: any averaging kernel turns them grey,
/// a nearest-pixel sample keeps them pure.
inline QImage stripes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return image;
}

/// A folder of pictures and sub-folders shown by a real image list.
struct Pictures {
    QTemporaryDir dir;
    TFolderListView list;

    Pictures() { list.resize(400, 300); }

    QString path(const QString& name) const { return dir.filePath(name); }
    void folder(const QString& name) { QVERIFY(QDir(dir.path()).mkpath(name)); }
    void png(const QString& name, const QImage& image) { QVERIFY(image.save(path(name), "PNG")); }
    void gif(const QString& name, int width, int height)
    {
        auto bitmap = Bitmap::filled(width, height, 0xFF2080C0u);
        QVERIFY(bitmap);
        QVERIFY(writeImageFile(QFile::encodeName(path(name)).toStdString(), *bitmap, 8, EncodeOptions{}));
    }
    void jpeg(const QString& name, int width, int height)
    {
        auto bitmap = Bitmap::filled(width, height, 0xFF406080u);
        QVERIFY(bitmap);
        QVERIFY(writeImageFile(QFile::encodeName(path(name)).toStdString(), *bitmap, 24, test::withJpegQuality(90)));
    }
    void bytes(const QString& name, const QByteArray& content)
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    /// Shows the folder; with names, the list is put into exactly that order.
    void open(const QStringList& order = {})
    {
        QVERIFY(list.NavigateTo(QDir::cleanPath(dir.path())));
        if (order.isEmpty())
            return;
        std::vector<ShellNodePtr> nodes;
        for (const QString& name : order) {
            const int i = indexOf(name);
            QVERIFY2(i >= 0, qPrintable(name));
            nodes.push_back(list.NodeAt(i));
        }
        list.listModel()->setNodes(std::move(nodes));
    }
    int indexOf(const QString& name) const
    {
        for (int i = 0; i < list.itemCount(); ++i)
            if (list.NodeAt(i)->DisplayName() == name)
                return i;
        return -1;
    }
    void select(const QString& name) { list.selectItem(indexOf(name)); }
};

/// Timer1 fires, and the still picture it asked for is shown: the worker may
/// take longer to make it than the window waits before leaving the previous
/// one up.
inline void showNow(TfrmViewDlg& viewer)
{
    viewer.Timer1Timer();
    QTRY_VERIFY_WITH_TIMEOUT(!viewer.pictureAwaited(), 20000);
}

/// Waits for a still picture being made to be shown.
inline void pictureShown(TfrmViewDlg& viewer)
{
    QTRY_VERIFY_WITH_TIMEOUT(!viewer.pictureAwaited(), 20000);
}

/// Shows the window and arms it as the first Timer1 firing does.
inline void showReady(TfrmViewDlg& viewer)
{
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    showNow(viewer);
    QVERIFY(viewer.ready());
}

/// One step as the user makes it: the step, then the delayed showing.
inline void stepAndShow(TfrmViewDlg& viewer, bool forward)
{
    forward ? viewer.nextPicture() : viewer.previousPicture();
    showNow(viewer);
}

inline void sendWheel(QWidget* target, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(target, &event);
}

}  // namespace vantelo::viewer_test
