/*
 * Loads the help file as HTML into a QTextDocument and checks it in two passes. The first walks
 * the formatted text to gather anchors and internal links, and the second cuts one topic out of
 * the plain text and looks for the dialog's captions in it.
 */
#include <QFile>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

TEST(HelpFile, TopicsAreAnchorsAndTheSetupTopicCoversTheDialog)
{
    QFile file(QStringLiteral(SOLVENNA_SOURCE_DIR "/data/SOLVENNA.HLP"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QTextDocument document;
    document.setHtml(QString::fromUtf8(file.readAll()));

    QSet<QString> anchors;
    QStringList links;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Anchor names and link targets are character formats in a QTextDocument, so they are
        // found fragment by fragment.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            for (const QString &name : format.anchorNames()) {
                anchors.insert(name);
            }
            if (format.anchorHref().startsWith(u'#')) {
                // Drops the "#", so that a link to "#35" compares equal to the anchor "35".
                links.append(format.anchorHref().mid(1));
            }
        }
    }
    EXPECT_TRUE(anchors.contains(QStringLiteral("35")));
    // Checked after the whole walk because a link may point to a topic further down.
    for (const QString &link : links) {
        EXPECT_TRUE(anchors.contains(link)) << "link to a missing topic " << link.toStdString();
    }

    // The setup topic runs from its heading to the next topic's (the contents list names both first).
    const QString text = document.toPlainText();
    // The last occurrence is the heading itself, past the entry in the contents list.
    const qsizetype start = text.lastIndexOf(QStringLiteral("Setting up the screen saver"));
    const qsizetype end = text.lastIndexOf(QStringLiteral("Making new pictures with the Solvenna Viewer"));
    ASSERT_LT(start, end);
    const QString topic = text.mid(start, end - start);
    for (const char *caption : {"Screen Saver Images", "Images on Hard Drive", "Remove", "Remove All", "Add", "Add All",
                                "Delete", "Turn Preview Off", "Transition Style", "Display Speed", "Sound Track",
                                "Play", "OK", "Cancel", "Help", "Solvenna Viewer"}) {
        EXPECT_TRUE(topic.contains(QLatin1String(caption))) << caption;
    }
}

} // namespace
