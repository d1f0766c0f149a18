#include "protocol/Envelope.h"

#include "protocol/Protocol.h"

namespace {

void append(QString &text, const QString &key, const QString &value)
{
    if (!text.isEmpty())
        text += u'&';
    text += key + u'=' + value;
}

// How much of a field a message quotes: enough to recognise it.
constexpr qsizetype QuotedChars = 40;

} // namespace

std::optional<QString> Envelope::refusedField(const OperationSpec &spec, const QStringList &typed)
{
    qsizetype next = 0;
    for (const OwnField &field : spec.ownFields()) {
        if (field.typed && TrimText(typed.value(next++)).contains(u'&'))
            return QString::fromLatin1(field.name);
    }
    return std::nullopt;
}

std::optional<QString> Envelope::build(const OperationSpec &spec, const Common &common, const QStringList &typed)
{
    if (Envelope::refusedField(spec, typed))
        return std::nullopt;
    QString text;
    append(text, commonFieldName(CommonField::Api), spec.apiText());
    if (spec.carriesToken())
        append(text, commonFieldName(CommonField::SessionToken), common.token);
    append(text, commonFieldName(CommonField::Date), common.date);
    append(text, commonFieldName(CommonField::MutualKey), common.mutualKey);
    append(text, commonFieldName(CommonField::AppSafeCode), common.appSafeCode);
    append(text, commonFieldName(CommonField::Sgin), QString());
    append(text, commonFieldName(CommonField::Md5), QString());

    qsizetype next = 0;
    for (const OwnField &field : spec.ownFields())
        append(text, QLatin1String(field.name), field.typed ? TrimText(typed.value(next++)) : QString());
    return text;
}

QStringList Envelope::expectedKeys(const OperationSpec &spec)
{
    QStringList keys;
    for (std::size_t i = 0; i < CommonFieldCount; ++i) {
        const auto field = CommonField(i);
        if (field != CommonField::SessionToken || spec.carriesToken())
            keys << commonFieldName(field);
    }
    return keys + spec.fieldNames();
}

std::optional<Envelope> Envelope::parse(const QString &text, QString *error)
{
    Envelope envelope;
    if (text.isEmpty()) {
        *error = QStringLiteral("the request envelope is empty");
        return std::nullopt;
    }
    // split keeps empty parts, so a doubled or trailing "&" yields an empty pair and the whole
    // text is refused.
    for (const QString &pair : text.split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        // -1 means no "=", 0 an empty key. Only the first "=" divides: "a=b=c" is key "a" with
        // value "b=c".
        if (eq <= 0) {
            *error = QStringLiteral("the envelope field \"%1\" is not of the form key=value").arg(pair.left(QuotedChars));
            return std::nullopt;
        }
        const QString key = pair.left(eq);
        if (envelope.has(key)) {
            *error = QStringLiteral("the envelope field %1 appears more than once").arg(key.left(QuotedChars));
            return std::nullopt;
        }
        envelope.m_fields.append({key, pair.mid(eq + 1)});
    }
    return envelope;
}

bool Envelope::has(const QString &key) const
{
    for (const auto &field : m_fields)
        if (field.first == key)
            return true;
    return false;
}

QString Envelope::value(const QString &key) const
{
    for (const auto &field : m_fields)
        if (field.first == key)
            return field.second;
    // An absent key looks the same as an empty value here; has() tells them apart.
    return QString();
}

QStringList Envelope::keys() const
{
    QStringList result;
    for (const auto &field : m_fields)
        result.append(field.first);
    return result;
}
