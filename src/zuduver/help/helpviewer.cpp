/*
 * Shows the pages of a ChmFile in a QTextBrowser, with the file's contents and index beside them.
 * ChmBrowser keeps its pages under the "chm" scheme. Its loadResource serves every page,
 * stylesheet and picture from the file by URL path, and its doSetSource decides which links stay
 * inside the file and which go to the desktop. HelpViewer owns the ChmFile that its browser holds
 * a reference to. open() reads the file and fills the tree and the list, each item carrying its
 * topic under TopicRole, and every way of navigating ends in showTopic, which hands the browser
 * the topic's chm URL.
 */
#include <quor/zuduver/help/helpviewer.h>

#include <quor/platform/desktopservices.h>

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString Scheme = u"chm"_s;
// The item data role under which each contents and index item keeps its topic path.
constexpr int TopicRole = Qt::UserRole;

} // namespace

// The browser follows links itself, and with external opening off, every link, web links included,
// reaches doSetSource, which chooses where it goes.
ChmBrowser::ChmBrowser(const ChmFile &chm, QWidget *parent)
    : QTextBrowser(parent)
    , m_chm(chm)
{
    setObjectName(u"HelpBrowser"_s);
    setOpenLinks(true);
    setOpenExternalLinks(false);
}

// Splits the topic at its first '#': "/a/b.htm#x" gives the path "/a/b.htm" and the fragment "x".
// Without a '#' there is no fragment.
QUrl ChmBrowser::urlOf(const QString &topic)
{
    QUrl url;
    url.setScheme(Scheme);
    const qsizetype hash = topic.indexOf(u'#');
    url.setPath(hash < 0 ? topic : topic.left(hash));
    if (hash >= 0)
        url.setFragment(topic.mid(hash + 1));
    return url;
}

QString ChmBrowser::topic() const
{
    // The path leaves out the fragment, so the anchor of the page shown is not returned; the
    // result is empty while the source is not a chm URL.
    return source().scheme() == Scheme ? source().path() : QString();
}

QVariant ChmBrowser::loadResource(int type, const QUrl &name)
{
    // Anything outside the chm scheme, or a path the file does not hold, gives a null QVariant, so
    // the browser loads nothing for it.
    if (name.scheme() != Scheme)
        return {};
    const std::optional<QByteArray> data = m_chm.read(name.path());
    if (!data)
        return {};
    if (type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource)
        return *data;
    return QVariant(*data);
}

void ChmBrowser::doSetSource(const QUrl &name, QTextDocument::ResourceType type)
{
    // Relative links are resolved against the chm page shown, and links already in the chm scheme
    // load as they are.
    if (name.isRelative() && source().scheme() == Scheme) {
        QTextBrowser::doSetSource(source().resolved(name), type);
        return;
    }
    if (name.scheme() == Scheme) {
        QTextBrowser::doSetSource(name, type);
        return;
    }
    // The web, mail addresses and other help files are for the desktop's programs.
    const QString link = name.toString();
    // Anything else goes through ChmFile::resolve with the current page as its base, so an ms-its
    // or mk:@MSITStore link to a page of this file stays in the browser. Only links it cannot
    // place go to the desktop.
    const QString topic = m_chm.resolve(link, this->topic());
    if (!topic.isEmpty())
        QTextBrowser::doSetSource(urlOf(topic), type);
    else
        desktop::openUrl(link);
}

HelpViewer::HelpViewer(QWidget *parent)
    : QMainWindow(parent, Qt::Window)
{
    setObjectName(u"HelpViewer"_s);
    setWindowTitle(u"Quor Help"_s);
    m_browser = new ChmBrowser(m_chm, this);

    m_contents = new QTreeWidget(this);
    m_contents->setObjectName(u"HelpContents"_s);
    m_contents->setHeaderHidden(true);
    // Both activation and a single click open the topic, so the mouse and the keyboard work alike;
    // the index list below is wired the same way.
    connect(m_contents, &QTreeWidget::itemActivated, this,
        [this](QTreeWidgetItem *item) { showTopic(item->data(0, TopicRole).toString()); });
    connect(m_contents, &QTreeWidget::itemClicked, this,
        [this](QTreeWidgetItem *item) { showTopic(item->data(0, TopicRole).toString()); });

    auto *indexPage = new QWidget(this);
    m_indexFilter = new QLineEdit(indexPage);
    m_indexFilter->setObjectName(u"HelpIndexFilter"_s);
    m_indexFilter->setPlaceholderText(u"Type in the keyword to find"_s);
    m_index = new QListWidget(indexPage);
    m_index->setObjectName(u"HelpIndex"_s);
    auto *indexLayout = new QVBoxLayout(indexPage);
    indexLayout->setContentsMargins(0, 0, 0, 0);
    indexLayout->addWidget(m_indexFilter);
    indexLayout->addWidget(m_index);
    // Typing only moves the selection; Return opens the selected keyword.
    connect(m_indexFilter, &QLineEdit::textChanged, this, &HelpViewer::filterIndex);
    connect(m_indexFilter, &QLineEdit::returnPressed, this, [this] {
        if (QListWidgetItem *item = m_index->currentItem())
            showTopic(item->data(TopicRole).toString());
    });
    connect(m_index, &QListWidget::itemActivated, this,
        [this](QListWidgetItem *item) { showTopic(item->data(TopicRole).toString()); });
    connect(m_index, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { showTopic(item->data(TopicRole).toString()); });

    m_tabs = new QTabWidget(this);
    m_tabs->addTab(m_contents, u"Contents"_s);
    m_tabs->addTab(indexPage, u"Index"_s);

    auto *splitter = new QSplitter(this);
    splitter->addWidget(m_tabs);
    splitter->addWidget(m_browser);
    // The browser takes any extra width, and the navigation starts at 220 pixels wide.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 580});
    setCentralWidget(splitter);

    QToolBar *tools = addToolBar(u"Navigation"_s);
    tools->setObjectName(u"HelpTools"_s);
    tools->setMovable(false);
    QAction *back = tools->addAction(QIcon::fromTheme(u"go-previous"_s), u"Back"_s, m_browser, &QTextBrowser::backward);
    back->setObjectName(u"HelpBack"_s);
    back->setShortcut(QKeySequence::Back);
    QAction *forward
        = tools->addAction(QIcon::fromTheme(u"go-next"_s), u"Forward"_s, m_browser, &QTextBrowser::forward);
    forward->setObjectName(u"HelpForward"_s);
    forward->setShortcut(QKeySequence::Forward);
    QAction *home = tools->addAction(
        QIcon::fromTheme(u"go-home"_s), u"Home"_s, this, [this] { showTopic(m_chm.defaultTopic()); });
    home->setObjectName(u"HelpHome"_s);
    // Back and Forward start disabled and then follow the browser's history signals.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    // The window title is the file's title, or "Quor Help" when the file has none, followed by the
    // page title: "Guide" and "Setup" give "Guide - Setup".
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = m_browser->documentTitle();
        const QString name = m_chm.title().isEmpty() ? u"Quor Help"_s : m_chm.title();
        setWindowTitle(title.isEmpty() ? name : name + u" - "_s + title);
    });
    resize(880, 620);
}

HelpViewer::~HelpViewer() = default;

bool HelpViewer::open(const QString &path, QString *error)
{
    // The lists are cleared before the open, so a failed open leaves no entries of the previous
    // file.
    m_contents->clear();
    m_index->clear();
    if (!m_chm.open(path, error))
        return false;
    fillContents();
    fillIndex();
    // A tab with no entries is hidden, and the whole navigation is hidden when both tabs are
    // empty, leaving the browser alone.
    m_tabs->setTabVisible(0, m_contents->topLevelItemCount() > 0);
    m_tabs->setTabVisible(1, m_index->count() > 0);
    m_tabs->setVisible(m_contents->topLevelItemCount() > 0 || m_index->count() > 0);
    return true;
}

void HelpViewer::fillContents()
{
    // `parents` is the chain of items from the top down to the last one added. An entry's level
    // cuts the chain to that many items, and the entry is added under the last of them, so levels
    // 0, 1, 1, 0 give A, then B and C under A, then D at the top. A level deeper than the chain,
    // such as 3 right after a 0, is clamped, so the entry goes under the deepest item there is.
    QList<QTreeWidgetItem *> parents;
    for (const ChmFile::Entry &entry : m_chm.contents()) {
        const int level = std::min(entry.level, int(parents.size()));
        parents.resize(level);
        auto *item = parents.isEmpty() ? new QTreeWidgetItem(m_contents) : new QTreeWidgetItem(parents.last());
        item->setText(0, entry.name);
        item->setData(0, TopicRole, entry.topic);
        parents.append(item);
    }
    m_contents->expandAll();
}

void HelpViewer::fillIndex()
{
    for (const ChmFile::Entry &entry : m_chm.index()) {
        // Deeper index entries are indented by two spaces per level.
        auto *item = new QListWidgetItem(QString(entry.level * 2, u' ') + entry.name, m_index);
        item->setData(TopicRole, entry.topic);
    }
}

void HelpViewer::filterIndex(const QString &text)
{
    // The first keyword that begins with the text typed is chosen, as in a printed index.
    for (int i = 0; i < m_index->count(); ++i) {
        // Both sides are trimmed, so the indentation does not count. Empty text matches the first
        // keyword, and text that no keyword begins with leaves the selection where it was.
        if (m_index->item(i)->text().trimmed().startsWith(text.trimmed(), Qt::CaseInsensitive)) {
            m_index->setCurrentRow(i);
            m_index->scrollToItem(m_index->item(i), QAbstractItemView::PositionAtTop);
            return;
        }
    }
}

void HelpViewer::showContext(quint32 context)
{
    const QString topic = m_chm.topicOf(context);
    showTopic(topic.isEmpty() ? m_chm.defaultTopic() : topic);
}

void HelpViewer::showTopic(const QString &topic)
{
    // Headings without a page carry an empty topic, so clicking one changes nothing.
    if (topic.isEmpty())
        return;
    m_browser->setSource(ChmBrowser::urlOf(topic));
}

QString HelpViewer::currentTopic() const
{
    return m_browser->topic();
}
