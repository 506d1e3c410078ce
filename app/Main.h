// SPDX-License-Identifier: MIT
#pragma once

#include "ExportBytes.h"
#include "IntegerRule.h"
#include "PictureDialog.h"
#include "PictureReading.h"
#include "SaveDialog.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QImage;

class QLineEdit;
class PageView;

namespace Ui {
class TMain_Frm;
}

/**
 * @brief The one window of the program.
 *
 * Architecture: the window only reads boxes, calls the pure core (conversion/, export/) and
 * writes results. Every command is the click handler of one control and runs through
 * runCommand(), the one place where failures are caught and handed to the error display, so no
 * exception crosses Qt's signal dispatch. Long commands process pending window events inside
 * their loops (PendingEvents), so commands can nest: a click handled there runs its command to
 * its end before the interrupted one goes on. The newest range preview wins: one that is running
 * stops at its next event point when another has started. A close request is always accepted:
 * a running preview or export stops at its next event point, and the window closes once the
 * outermost command has returned. While an export runs, nothing can change the memo.
 *
 * The controls, their names and their geometry come from Main.ui, the stored layout.
 */
class TMain_Frm : public QWidget
{
    Q_OBJECT

public:
    /// The window, its pictures read by @p readers (the models where they are empty).
    explicit TMain_Frm(Readers readers = {}, QWidget *parent = nullptr);
    ~TMain_Frm() override;

    /// The number of commands running now, nested ones included.
    int runningCommands() const { return m_runningCommands; }

    /// The factor by which the stored layout was scaled to the window font.
    double layoutScale() const { return m_layoutScale; }

    /// The text export's scratch list: the pieces of the last export.
    const quenzar::TextExportBuilder &scratchList() const { return Temp_Lst; }
    /// The save dialog of the text export.
    const SaveDialog &textSaveDialog() const { return SaveDialog1; }
    /// The save dialog of the CSV export.
    const SaveDialog &csvSaveDialog() const { return SaveDialog2; }
    /// The open dialog of a picture to read.
    const PictureDialog &pictureDialog() const { return OpenDialog1; }

    /// The reading of pictures given to QuenzarToNumber_Eit.
    const PictureReading &pictureReading() const { return *m_pictures; }

    /// The page views opened from this window and still open, oldest first.
    QList<PageView *> pageViews() const;

    /**
     * @brief Reads the picture files @p paths one after another, the pictures named on the
     * command line: a page into page views of its own (one a page), a cut line into the box, as
     * when the file is given to the box. A file refused shows its message, and the next one is
     * read.
     */
    void openPictures(const QStringList &paths);

signals:
    /// A picture's reading has ended: the box holds its glyphs and the conversion has run, or
    /// its refusal has been shown. A reading cancelled or replaced by another ends without it.
    void pictureRead();
    /// A picture given has opened the page view @p view.
    void pageOpened(PageView *view);

public slots:
    /// Range preview: every number of the range From_Eit..To_Eit beside its Suzhou form.
    void Make_BtnClick();
    /// Forward conversion: NumberToQuenzar_Eit in Suzhou numerals into NumberToQuenzar1_Eit.
    void Make1_BtnClick();
    /// Reverse conversion: QuenzarToNumber_Eit read back into digits in QuenzarToNumber1_Eit.
    void Make3_BtnClick();
    /// Text export of the preview's Suzhou column.
    void Save_BtnClick();
    /// CSV export of the preview.
    void SaveExcel_BtnClick();
    /// Asks the window to close, exactly as its close box does.
    void Exit_BtnClick();
    /// Opens the maker's web address with the desktop's default handler.
    void Label14Click();
    /**
     * @brief Starts reading the numeral in a picture given to QuenzarToNumber_Eit (see
     * PictureReading). Once it is read, the box's text is replaced by the Suzhou text read as
     * one edit that Ctrl+Z undoes, the reverse conversion runs as Make3_Btn's click runs it,
     * and the glyphs read with a confidence below quenzar::recognition::LowConfidence are
     * selected, from the first to the last of them. A line doubtful as a whole
     * (Reading::doubtful()) is outlined in orange and dashed, with the doubt in the box's
     * tooltip and accessible description, and the selection also takes the two glyphs around
     * the place where a glyph may be missing, or the whole line when no place is named; an
     * edit of the box ends the mark. pictureRead() follows. A picture that
     * holds more than one amount, or a whole page, opens a page view instead (PageView), and
     * pageOpened() follows.
     */
    void QuenzarToNumber_EitPicture(const QImage &picture);
    /// QuenzarToNumber_EitPicture() of the picture in the file at @p path.
    void QuenzarToNumber_EitPictureFile(const QString &path);
    /// The box's context-menu entry: QuenzarToNumber_EitPictureFile() of a file chosen in the
    /// picture dialog.
    void ReadPicture_MenuClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    template <class Command> void runCommand(Command &&command);
    template <class Reserve, class AddLine>
    void collectMemoLines(Reserve &&reserve, AddLine &&addLine);
    void scaleLayout();
    void showReading(const quenzar::recognition::Reading &reading);
    void showDoubt(const QString &doubt);
    void showRefusal(const QString &message);
    void showPage(const QString &name, const QString &path, const QImage &page,
                  const quenzar::recognition::PageReading &reading);
    void nextPicture();
    void stopWhenClosing() const;

    std::unique_ptr<Ui::TMain_Frm> ui;
    /// Reads a rectangle drawn on a page view (Readers::crop).
    Readers::LineReader m_cropReader;
    int m_runningCommands = 0;
    bool m_closeRequested = false;
    unsigned m_previews = 0; ///< previews started so far: the newest one is the one that runs
    double m_layoutScale = 1.0;

    quenzar::TextExportBuilder Temp_Lst;
    SaveDialog SaveDialog1{QStringLiteral("txt"), QStringLiteral("*.txt")};
    SaveDialog SaveDialog2{QStringLiteral("csv"), QStringLiteral("*.csv"), QStringLiteral("test")};
    PictureDialog OpenDialog1;
    QStringList m_picturesToOpen; ///< files of the command line still to read
    QList<QPointer<PageView>> m_pageViews;
    /// Last, so that it goes first: its worker stops while the window is still whole.
    std::unique_ptr<PictureReading> m_pictures;
};

/// The one window, while it exists.
extern TMain_Frm *Main_Frm;

/// Reads the whole text of @p box by the integer-reading rule; throws quenzar::EConvertError.
quenzar::IntegerReading ReadIntegerBox(const QLineEdit *box);
