// Qt's own texts for a French user: the standard buttons of the boxes, the cell editor's
// context menu, and the preview's print and PDF dialogs; and the program's icon.
#include "app/desktop_integration.h"
#include "app/message_box.h"
#include "app_test_support.h"
#include "preview/preview_window.h"
#include "reports/form2.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QScopeGuard>
#include <QTimer>
#include <memory>

namespace etb::app {
namespace {

// Every text a dialog shows on its labels, buttons, group boxes and window title.
QStringList textsOf(QWidget& dialog) {
    QStringList texts{dialog.windowTitle()};
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        texts << button->text();
    for (const QGroupBox* group : dialog.findChildren<QGroupBox*>())
        texts << group->title();
    texts.removeAll(QString());
    return texts;
}

// Runs inspect on the dialog that the action opens, then closes the dialog.
template <typename Dialog>
void withDialog(const std::function<void()>& action, const std::function<void(Dialog&)>& inspect) {
    bool seen = false;
    QTimer::singleShot(100, [&] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        inspect(*dialog);
        dialog->reject();
    });
    action();
    EXPECT_TRUE(seen);
}

void expectContains(const QStringList& texts, const QStringList& wanted) {
    for (const QString& text : wanted)
        EXPECT_TRUE(texts.contains(text))
            << text.toStdString()
            << " not among: " << texts.join(QStringLiteral(" | ")).toStdString();
}

TEST(DesktopIntegration, QtDialogsMenusAndButtonsSpeakTheUsersLanguage) {
    QApplication& app = testing::application();
    ASSERT_TRUE(installToolkitTranslations(app, QLocale(QLocale::French, QLocale::France)))
        << "Qt's French translations (qt6-translations-l10n) are not installed";
    // A second call replaces the first; the C locale has none and leaves Qt's English.
    const auto english = qScopeGuard([&app] {
        EXPECT_FALSE(installToolkitTranslations(app, QLocale::c()));
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"),
                  QStringLiteral("Cancel"));
    });
    ASSERT_TRUE(installToolkitTranslations(app, QLocale(QLocale::French, QLocale::France)));

    // The delete prompt's buttons.
    QString okText;
    QString cancelText;
    execMessageBox({applicationTitle(), QStringLiteral("Supprimer l'enregistrement ?"),
                    QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel, false},
                   [&](QMessageBox& box) {
                       okText = box.button(QMessageBox::Ok)->text();
                       cancelText = box.button(QMessageBox::Cancel)->text();
                       QTimer::singleShot(0, &box, [&box] { box.done(QMessageBox::Cancel); });
                   });
    EXPECT_EQ(okText, QStringLiteral("OK"));
    EXPECT_EQ(cancelText, QStringLiteral("Annuler"));

    // The right-click menu of a cell editor.
    QLineEdit editor(QStringLiteral("900"));
    const std::unique_ptr<QMenu> menu(editor.createStandardContextMenu());
    QStringList entries;
    for (const QAction* action : menu->actions())
        entries << action->text().section(QLatin1Char('\t'), 0, 0);
    expectContains(
        entries, {QStringLiteral("&Annuler"), QStringLiteral("Co&uper"), QStringLiteral("Cop&ier"),
                  QStringLiteral("Co&ller"), QStringLiteral("Tout sélectionner")});

    // The preview's print dialog and its PDF file dialog, which proposes a French name.
    reports::TForm2 form2(nullptr);
    preview::PreviewWindow window(form2.QuickRep2);
    window.showAtOrigin();
    window.build();
    withDialog<QPrintDialog>(
        [&] { window.print(); },
        [](QPrintDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Imprimer"));
            expectContains(
                textsOf(dialog),
                {QStringLiteral("Im&primer"), QStringLiteral("Annuler"), QStringLiteral("Copies :"),
                 QStringLiteral("Imprimer tout"), QStringLiteral("Imprimer la sélection")});
        });
    withDialog<QFileDialog>(
        [&] { window.savePdf(); },
        [](QFileDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Enregistrer en PDF"));
            expectContains(textsOf(dialog),
                           {QStringLiteral("Voir dans :"), QStringLiteral("&Nom de fichier :"),
                            QStringLiteral("&Enregistrer"), QStringLiteral("Annuler")});
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->text(), QStringLiteral("Etat de mouvement budgetaire.pdf"));
        });
    window.close();
}

TEST(DesktopIntegration, TheProgramHasAnIconOfItsOwn) {
    const QIcon icon = programIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(64, 64).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(64, 64));
    // The sheet is drawn: white paper and dark ink, not an empty picture.
    EXPECT_EQ(image.pixelColor(32, 30), QColor(Qt::white));
    EXPECT_LT(image.pixelColor(20, 10).lightness(), 100);
}

}  // namespace
}  // namespace etb::app
