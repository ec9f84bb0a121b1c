// The file-open facade: the filters it shows, the chosen type both ways, and real runs of Qt's dialog
// (offscreen) answered from a timer: several files in order, a cancel, a camera's upper-case file under a
// lower-case mask, a start folder that is gone.
#include "controls/OpenDialog.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs act on the file dialog once it is up.
void WhenDialogShows(std::function<void(QFileDialog&)> act) {
    // This only arms the helper, so it has to be called before Execute, which blocks while the
    // dialog is open. The callback is held by copy; what a test captures by reference must live
    // until Execute returns.
    ovtest::whenModalShows([act](QWidget& w) {
        auto* dialog = qobject_cast<QFileDialog*>(&w);
        // A failed ASSERT leaves only this lambda, not the test. The class name in the message
        // tells which other window came up.
        ASSERT_NE(dialog, nullptr) << w.metaObject()->className();
        act(*dialog);
    });
}

// The temporary folder and its files are deleted with this object, so it must outlive the dialog
// run.
struct Folder {
    QTemporaryDir dir;
    QString Make(const QString& name) const {
        const QString path = dir.path() + "/" + name;
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(ovtest::writeFile(path, "x"));
        return path;
    }
};

} // namespace

// Separators become single blanks, and a trailing semicolon adds no empty mask. Both *.* and an
// empty mask become a plain *, which also matches names without a dot. An asterisk in the name
// itself is left alone.
TEST(OpenDialog, MasksBecomeTheDialogsFilters) {
    const struct {
        const char* name;
        const char* masks;
        const char* filter;
    } cases[] = {
        {"JPEG", "*.jpg;*.jpeg", "JPEG (*.jpg *.jpeg)"},
        {"All files", "*.*", "All files (*)"},
        {"Profiles", "*.icm; *.icc;", "Profiles (*.icm *.icc)"},
        {"Nothing", "", "Nothing (*)"},
        {"Pentax *ist D PEF", "*.pef", "Pentax *ist D PEF (*.pef)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtNameFilter(c.name, c.masks), QString(c.filter)) << c.masks;

    TqOpenDialog d;
    d.AddFilter("B", "*.b");
    d.AddFilter("A", "*.a");
    d.AddFilter("Größe", "*.g");
    EXPECT_EQ(d.NameFilters(), QStringList({"B (*.b)", "A (*.a)", "Größe (*.g)"}));
    // 0-based: what goes in comes out, so a stored type does not move on each use.
    for (int i : {0, 1, 2}) {
        d.SetFilterIndex(i);
        EXPECT_EQ(d.GetFilterIndex(), i);
    }
    // Three filters make 3 the first index past the end. The loop above left index 2, so the 0
    // after -1 is a real reset.
    for (int outside : {-1, 3, 256}) {
        d.SetFilterIndex(outside);
        EXPECT_EQ(d.GetFilterIndex(), 0) << outside;
    }
    QFileDialog shown;
    d.SetFilterIndex(2);
    d.Prepare(shown);
    // The other tests look up child widgets by object name, and only Qt's own dialog has those.
    EXPECT_TRUE(shown.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(shown.selectedNameFilter(), QString("Größe (*.g)"));
    // Nothing was set for this, so choosing several files is the default.
    EXPECT_EQ(shown.fileMode(), QFileDialog::ExistingFiles);
}

TEST(OpenDialog, SeveralFilesComeBackInTheOrderChosenAndCancelGivesNone) {
    Folder f;
    const QString a = f.Make("a.jpg"), b = f.Make("b.jpg"), c = f.Make("c.jpg");
    TqOpenDialog d;
    d.AddFilter("JPEG", "*.jpg");
    d.AddFilter("All", "*.*");
    d.SetFilterIndex(1);
    d.SetDefaultFolder(f.dir.path());
    d.SetTitle("Pick 100%");
    QString title;
    WhenDialogShows([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        // Qt's dialog reads several names as quoted strings. The order c, a, b is neither
        // alphabetical nor the order of creation, so any sorting would show.
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText("\"c.jpg\" \"a.jpg\" \"b.jpg\"");
        // accept is protected in QFileDialog but public in QDialog; being virtual, it still runs
        // the file dialog's version.
        static_cast<QDialog&>(dialog).accept();
    });
    ASSERT_TRUE(d.Execute(nullptr));
    EXPECT_EQ(title, QString("Pick 100%"));
    EXPECT_EQ(d.GetFiles(), QStringList({c, a, b}));
    EXPECT_EQ(d.GetFilterIndex(), 1);

    // A cancelled run leaves nothing of the last one behind.
    WhenDialogShows([](QFileDialog& dialog) { dialog.reject(); });
    // The same object still holds three files from the first run, so an empty list proves they
    // were dropped.
    EXPECT_FALSE(d.Execute(nullptr));
    EXPECT_TRUE(d.GetFiles().isEmpty());
}

TEST(OpenDialog, TheTypeChosenInTheDialogComesBackAlsoWhenLongMasksAreHidden) {
    Folder f;
    const QString a = f.Make("a.jpg");
    QString many;
    for (int i = 0; i < 12; ++i)
        many += QString("*.ab%1;").arg(i);
    // The long list has 79 characters: ten masks of 6, two of 7 and this one of 5.
    many += "*.jpg";
    for (const QString& masks : {QString("*.jpg"), many}) {
        TqOpenDialog d;
        d.AddFilter("Images", masks);
        d.AddFilter("All files", "*.*");
        d.AddFilter("JPEG", "*.jpg");
        d.SetDefaultFolder(f.dir.path());
        bool hidden = false;
        WhenDialogShows([&](QFileDialog& dialog) {
            hidden = dialog.testOption(QFileDialog::HideNameFilterDetails);
            // The middle entry is chosen, so neither the initial index 0 nor the last one could
            // pass by chance.
            dialog.selectNameFilter(dialog.nameFilters().value(1));
            dialog.findChild<QLineEdit*>("fileNameEdit")->setText("a.jpg");
            static_cast<QDialog&>(dialog).accept();
        });
        ASSERT_TRUE(d.Execute(nullptr));
        EXPECT_EQ(hidden, masks == many);
        EXPECT_EQ(d.GetFilterIndex(), 1) << masks.size();
        EXPECT_EQ(d.GetFiles(), QStringList({a}));
    }
}

TEST(OpenDialog, ACamerasUpperCaseFileIsOfferedUnderALowerCaseMask) {
    Folder f;
    const QString jpg = f.Make("A.JPG");
    f.Make("notes.txt");
    TqOpenDialog d;
    d.SetMultiSelect(false);
    d.AddFilter("JPEG", "*.jpg;*.jpeg");
    d.SetDefaultFolder(f.dir.path());
    QStringList listed;
    WhenDialogShows([&](QFileDialog& dialog) {
        listed = ovtest::fileDialogListing(dialog);
        // As a click in the list does it.
        auto* view = dialog.findChild<QListView*>("listView");
        auto* model = qobject_cast<QFileSystemModel*>(view->model());
        // Qt copies a selection into the name field only while that field lacks the focus, so the
        // list takes it first.
        view->setFocus();
        view->selectionModel()->select(model->index(jpg),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        static_cast<QDialog&>(dialog).accept();
    });
    ASSERT_TRUE(d.Execute(nullptr));
    EXPECT_EQ(listed, QStringList({"A.JPG"}));
    EXPECT_EQ(d.GetFiles(), QStringList({jpg}));
}

TEST(OpenDialog, AStartFolderThatIsGoneIsPassedOver) {
    TqOpenDialog d;
    d.SetDefaultFolder(ovtest::sandboxRoot() + "/no such folder");
    QString shown;
    WhenDialogShows([&](QFileDialog& dialog) {
        shown = dialog.directory().absolutePath();
        dialog.reject();
    });
    EXPECT_FALSE(d.Execute(nullptr));
    // An empty string would pass the next check too; this one proves that the callback ran.
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_FALSE(shown.contains("no such folder"));
}
