// SPDX-License-Identifier: MIT
#include "WindowFixture.h"

#include "MemoWrap.h"
#include "SaveDialog.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>

// Input no user should type, but some will paste: every command must answer it as it answers
// any other text, without crashing or hanging the window.
class TestHostileInput : public QObject, WindowFixture
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup()
    {
        // The export test's runner refers to a local path, so it must be gone before another test
        // can open a dialog.
        SaveDialog::SetRunner({});
        tearDown();
    }

    void strangeTextInTheNumberBoxes_data();
    void strangeTextInTheNumberBoxes();
    void strangeTextInTheReverseBox_data();
    void strangeTextInTheReverseBox();
    void millionCharacterLineIsExported();
    void longLinesWrapWithinTheMemo_data();
    void longLinesWrapWithinTheMemo();
};

// Each row must be refused as a number, either because the value is too large for an integer or
// because a character is no plain digit.
void TestHostileInput::strangeTextInTheNumberBoxes_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("a million digits") << QString(1'000'000, u'7');
    QTest::newRow("100000 letters") << QString(100'000, u'x');
    QTest::newRow("fullwidth digits") << QStringLiteral("１２３");
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("١٢٣");
    // The NUL stands between digits, so a conversion that stopped at it would wrongly accept 12.
    QTest::newRow("NUL inside") << QStringLiteral("12") + QChar(0) + QStringLiteral("3");
    // The literal is split because "\x7f5" would be read as one longer escape and the digit would
    // be lost.
    QTest::newRow("control characters") << QStringLiteral("\x01\x7f"
                                                          "5");
    QTest::newRow("lone high surrogate") << QStringLiteral("4") + QChar(0xD800);
    QTest::newRow("lone low surrogate") << QString(QChar(0xDC00)) + QStringLiteral("4");
}

void TestHostileInput::strangeTextInTheNumberBoxes()
{
    QFETCH(QString, text);
    // Each box is paired with the button whose command reads it, so the same text is tried in
    // three places.
    const struct
    {
        const char *box;
        const char *button;
    } commands[] = {
        {"NumberToQuenzar_Eit", "Make1_Btn"}, {"From_Eit", "Make_Btn"}, {"To_Eit", "Make_Btn"}};
    for (const auto &command : commands) {
        errors.clear();
        // Both range boxes get valid numbers first, and the strange text goes in last. That leaves
        // one bad box, so exactly one error can be expected.
        control<QLineEdit>("From_Eit")->setText("1");
        control<QLineEdit>("To_Eit")->setText("3");
        control<QLineEdit>(command.box)->setText(text);
        control<QPushButton>(command.button)->click();
        QCOMPARE(errors.size(), 1);
        // The message holds the box's text as narrow text: a lone surrogate shows as "?".
        const QString boxText = QString::fromUtf8(control<QLineEdit>(command.box)->text().toUtf8());
        QCOMPARE(errors[0].text, "'" + boxText + "' is not a valid integer value.");
        // A refused number must leave both outputs untouched, the result box as well as the
        // preview memo.
        QVERIFY(control<QLineEdit>("NumberToQuenzar1_Eit")->text().isEmpty());
        QVERIFY(control<QPlainTextEdit>("View_Meo")->document()->isEmpty());
    }
}

void TestHostileInput::strangeTextInTheReverseBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");

    QTest::newRow("a million glyphs") << QString(1'000'000, u'〥') << QString(1'000'000, u'5');
    // Characters that are no glyphs are skipped without ending the conversion: U+3021 gives 1, the
    // NUL nothing and U+3022 gives 2.
    QTest::newRow("NUL between glyphs")
        << QString(QChar(0x3021)) + QChar(0) + QChar(0x3022) << "12";
    QTest::newRow("lone surrogates")
        << QString(QChar(0xD800)) + QChar(0x3023) + QChar(0xDFFF) << "3";
    // With nothing recognised the result is an empty box and not an error.
    QTest::newRow("control characters only") << QStringLiteral("\x01\x02\x1b") << "";
}

void TestHostileInput::strangeTextInTheReverseBox()
{
    QFETCH(QString, text);
    QFETCH(QString, digits);
    control<QLineEdit>("QuenzarToNumber_Eit")->setText(text);
    control<QPushButton>("Make3_Btn")->click();
    QVERIFY(errors.isEmpty());
    QCOMPARE(control<QLineEdit>("QuenzarToNumber1_Eit")->text(), digits);
}

void TestHostileInput::millionCharacterLineIsExported()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("long.txt");
    // The first line has the prefix "12 : ", two different glyphs and a million equal ones. Ten
    // code units survive: the two glyphs and eight of the rest, which are the eight "2530" groups
    // expected below.
    control<QPlainTextEdit>("View_Meo")
        ->setPlainText(QStringLiteral("12 : 〡二") + QString(1'000'000, u'〥') + u'\n' +
                       QString(1'000'000, QChar(0)));
    SaveDialog::SetRunner([&](const SaveDialog &) { return std::optional<QString>(path); });
    control<QPushButton>("Save_Btn")->click();
    QVERIFY(errors.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The first ten code units after the colon's blank, then the NUL line trimmed to nothing.
    QCOMPARE(file.readAll().toHex(' '), QByteArray::fromHex("FFFE"
                                                            "21308C4E"
                                                            "2530253025302530"
                                                            "2530253025302530"
                                                            "0D000A00"
                                                            "0D000A00")
                                            .toHex(' '));
}

void TestHostileInput::longLinesWrapWithinTheMemo_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("atBlanks"); // every line but the last ends in a blank

    // This text has no blank to break at, so it has to be broken inside the word.
    QTest::newRow("300 letters") << QString(300, u'x') << false;
    QTest::newRow("words") << QStringLiteral("1234 : 〡二〣〤 ").repeated(30) << true;
    QTest::newRow("a word among words") << "a b " + QString(300, u'y') + " c d" << false;
    QTest::newRow("past the long-line limit") << QString(MemoWrap::LongLine + 1, u'z') << false;
}

void TestHostileInput::longLinesWrapWithinTheMemo()
{
    QFETCH(QString, line);
    QFETCH(bool, atBlanks);
    auto *memo = control<QPlainTextEdit>("View_Meo");
    // The long line is tried alone and with a short line after it, since the wrapping must not
    // depend on its being the whole text.
    for (const QString &text : {line, line + u'\n' + QStringLiteral("1 : 〡")}) {
        memo->setPlainText(text);
        const QTextBlock block = memo->document()->firstBlock();
        // Asking for the rectangle makes the document lay the block out; the result itself is not
        // needed. Without it the layout read next might have no lines yet.
        memo->document()->documentLayout()->blockBoundingRect(block);
        const QTextLayout *layout = block.layout();
        QVERIFY(layout->lineCount() > 1);
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine row = layout->lineAt(i);
            QVERIFY2(row.naturalTextWidth() <= memo->viewport()->width(),
                     qPrintable(QString::number(i)));
            // The last row is exempt because the text just ends there. The row's positions count
            // from the start of the block, and as this is the first block they are also indexes
            // into the line.
            if (atBlanks && i + 1 < layout->lineCount())
                QCOMPARE(line.at(row.textStart() + row.textLength() - 1), u' ');
        }
    }
    // Once the long line is gone, the memo wraps at word boundaries again.
    memo->setPlainText(QStringLiteral("a b"));
    // The mode is read after a short text replaced the long one, so a wrap mode changed for the
    // long line must have been set back.
    QCOMPARE(memo->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

// The generated main() creates the application object that widgets need before it runs the tests.
QTEST_MAIN(TestHostileInput)
#include "tst_hostile.moc"
