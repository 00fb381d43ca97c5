#pragma once

#include <quor/zuduver/help/chmfile.h>

#include <QMainWindow>
#include <QTextBrowser>

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTreeWidget;

// The pages of a help file in a text browser: links inside the file are followed, links to the
// web and to mail addresses go to the desktop's programs.
class ChmBrowser final : public QTextBrowser
{
    Q_OBJECT
public:
    explicit ChmBrowser(const ChmFile &chm, QWidget *parent = nullptr);

    // The address of a page of the file ("chm:///page.html#anchor").
    static QUrl urlOf(const QString &topic);
    // The page shown, a path inside the file.
    QString topic() const;

    QVariant loadResource(int type, const QUrl &name) override;

protected:
    void doSetSource(const QUrl &name, QTextDocument::ResourceType type) override;

private:
    const ChmFile &m_chm;
};

// The help window: the pages of the help file with back and forward, and beside them the file's
// contents and index when it has them.
class HelpViewer final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HelpViewer)
public:
    explicit HelpViewer(QWidget *parent = nullptr);
    ~HelpViewer() override;

    // Reads the help file; false with the reason in `error` when it cannot be read.
    bool open(const QString &path, QString *error);
    const ChmFile &file() const { return m_chm; }

    // Shows the topic of a context number, or the default topic when the number is not mapped.
    void showContext(quint32 context);
    void showTopic(const QString &topic);
    // The page shown, a path inside the file.
    QString currentTopic() const;

    ChmBrowser *browser() const { return m_browser; }
    QTreeWidget *contentsTree() const { return m_contents; }
    QListWidget *indexList() const { return m_index; }
    QTabWidget *navigation() const { return m_tabs; }

private:
    void fillContents();
    void fillIndex();
    void filterIndex(const QString &text);

    ChmFile m_chm;
    ChmBrowser *m_browser = nullptr;
    QTabWidget *m_tabs = nullptr;
    QTreeWidget *m_contents = nullptr;
    QLineEdit *m_indexFilter = nullptr;
    QListWidget *m_index = nullptr;
};
