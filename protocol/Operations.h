#pragma once

#include "protocol/Operation.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>

// The wire names of the operations' own fields.
namespace OwnFieldName {
inline constexpr char User[] = "user";
inline constexpr char Pwd[] = "pwd";
inline constexpr char Pwda[] = "pwda";
inline constexpr char Pwdb[] = "pwdb";
inline constexpr char Qq[] = "qq";
inline constexpr char Mail[] = "mail";
inline constexpr char Coode[] = "coode";
inline constexpr char Mobile[] = "mobile";
inline constexpr char MibaoWenti[] = "mibao_wenti";
inline constexpr char MibaoDaan[] = "mibao_daan";
inline constexpr char Extension[] = "extension";
inline constexpr char Img[] = "img";
} // namespace OwnFieldName

// One of an operation's own fields: its wire name, and whether the person
// types its value (else it is always sent empty).
struct OwnField
{
    const char *name;
    bool typed;
};

// One service call: its api text and its own fields, in the order they
// follow the common fields.
struct OperationSpec
{
    Operation operation;
    const char *api;
    const OwnField *fields;
    std::size_t fieldCount;

    // Its own fields in order, for a range-for.
    struct OwnFields
    {
        const OwnField *first;
        const OwnField *last;
        const OwnField *begin() const { return first; }
        const OwnField *end() const { return last; }
    };
    OwnFields ownFields() const { return {fields, fields + fieldCount}; }

    // The handshake is the one request without the session token.
    bool carriesToken() const { return operation != Operation::Handshake; }
    QString apiText() const { return QLatin1String(api); }
    QStringList fieldNames() const;
    QStringList typedFieldNames() const;
    // Position of a typed field among the typed ones; -1 when it is not one.
    int typedIndexOf(const QString &field) const;
};

// The fields that open every envelope, in order.
enum class CommonField { Api, SessionToken, Date, MutualKey, AppSafeCode, Sgin, Md5 };
inline constexpr std::size_t CommonFieldCount = std::size_t(CommonField::Md5) + 1;
QString commonFieldName(CommonField field);

// Every operation, the handshake first.
const std::array<OperationSpec, OperationCount> &operationTable();
const OperationSpec &specOf(Operation operation);
// Nothing for an api text that names no operation.
const OperationSpec *specForApi(const QString &api);
