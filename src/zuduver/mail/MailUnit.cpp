/*
 * Hands mail items to the desktop mail program through mailclient, and tests that route for the
 * configuration window. The hand-off and the test both copy an item's fields into a compose
 * request and start the program without waiting for it.
 */
#include <quor/zuduver/mail/MailUnit.h>

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// Copies the four item fields one to one; the attachments keep their order.
mailclient::ComposeRequest requestFor(const TOutlookItem &item)
{
    mailclient::ComposeRequest request;
    request.to = item.To;
    request.subject = item.Subject;
    request.body = item.Body;
    request.attachments = item.Attachments;
    return request;
}

} // namespace

mailclient::Result OpenOutlookMail(const TOutlookItem &item)
{
    return mailclient::compose(requestFor(item), false);
}

QString OutlookTest(const QString &supportAddress)
{
    const QString notOpened = u"\n\rWe could not open MS Outlook."_s;
    // Step one: the desktop must name a mail program that can take a prepared item.
    QString error;
    // Each failing check returns at once with its own text followed by the common not-opened line.
    // An empty result means every check passed and the test mail was started.
    const QString handler = mailclient::mailtoHandler(&error);
    if (handler.isEmpty())
        return error + notOpened;
    if (!mailclient::takesAttachments(handler))
        return u"The mail program %1 cannot take attachments"_s.arg(handler) + notOpened;
    // The probe: the program itself must be there.
    if (QStandardPaths::findExecutable(u"thunderbird"_s).isEmpty()) {
        return u"The mail program thunderbird cannot be found"_s
            + u"\n\rWe could not create Outlook name space system for Microsoft security reasons about this Outlook version"_s
            + notOpened;
    }
    TOutlookItem item;
    item.To = supportAddress;
    item.Subject = u"Outlook email test"_s;
    item.Body = u"This an e-mail test. Make sure your Outlook e-mail accounts are very well installed"_s;
    const mailclient::Result result = mailclient::compose(requestFor(item), false);
    if (!result.ok()) {
        return result.error
            + u"\n\rWe could not create an Outlook e-mail for Microsoft security reasons about this Outlook version"_s
            + notOpened;
    }
    return {};
}
