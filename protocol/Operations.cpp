#include "protocol/Operations.h"

namespace {

// Each wire name of the protocol is written here or in Operations.h, and nowhere else.
constexpr const char *CommonFieldNames[CommonFieldCount] = {
    "api", "ZAvikSeSsL", "date", "mutualkey", "appsafecode", "sgin", "md5",
};

using namespace OwnFieldName;

// The order of entries is the order on the wire, and the order in which callers must pass the
// typed values.
constexpr OwnField RegistrationFields[] = {
    {User, true}, {Pwd, true}, {Pwdb, true}, {Qq, true}, {Mail, true},
    {Coode, true}, {Mobile, true}, {MibaoWenti, true}, {MibaoDaan, true}, {Extension, true},
};
constexpr OwnField LoginFields[] = {{User, true}, {Pwd, true}, {Coode, false}};
constexpr OwnField PasswordFields[] = {{User, true}, {Pwd, true}, {Pwda, true}, {Pwdb, true}, {Img, false}};
constexpr OwnField RemoteLogoutFields[] = {{User, true}, {Pwd, true}};

// N is deduced from the array, so the field count cannot drift from the list.
template <std::size_t N>
constexpr OperationSpec spec(Operation operation, const char *api, const OwnField (&fields)[N])
{
    return {operation, api, fields, N};
}

// With a count of 0 the loops over fields never touch the null pointer.
constexpr OperationSpec bare(Operation operation, const char *api)
{
    return {operation, api, nullptr, 0};
}

constexpr std::array<OperationSpec, OperationCount> Table = {
    bare(Operation::Handshake, "ZAvikSeSsL.in"),
    spec(Operation::Register, "registration.lg", RegistrationFields),
    spec(Operation::Login, "login.lg", LoginFields),
    bare(Operation::Logout, "cancellation.lg"),
    spec(Operation::ChangePassword, "password.lg", PasswordFields),
    bare(Operation::LoginInfo, "lginfo.lg"),
    bare(Operation::Heartbeat, "timeout.lg"),
    spec(Operation::RemoteLogout, "remotecancellation.lg", RemoteLogoutFields),
};

// The table holds each operation once, at the place of its value.
constexpr bool inEnumOrder()
{
    // A forgotten row fails too: without Heartbeat, RemoteLogout would sit at index 6, where
    // Heartbeat is expected, and the build stops.
    for (std::size_t i = 0; i < Table.size(); ++i)
        if (Table[i].operation != Operation(i))
            return false;
    return true;
}
static_assert(inEnumOrder(), "the operation table must follow the order of Operation");

} // namespace

QStringList OperationSpec::fieldNames() const
{
    QStringList names;
    for (const OwnField &field : ownFields())
        names << QLatin1String(field.name);
    return names;
}

QStringList OperationSpec::typedFieldNames() const
{
    QStringList names;
    for (const OwnField &field : ownFields())
        if (field.typed)
            names << QLatin1String(field.name);
    return names;
}

int OperationSpec::typedIndexOf(const QString &field) const
{
    // The result indexes the typed list given to Envelope::build. For ChangePassword, "pwdb" gives
    // 3 and the untyped "img" gives -1.
    return int(typedFieldNames().indexOf(field));
}

QString commonFieldName(CommonField field)
{
    return QLatin1String(CommonFieldNames[std::size_t(field)]);
}

const std::array<OperationSpec, OperationCount> &operationTable()
{
    return Table;
}

const OperationSpec &specOf(Operation operation)
{
    // No search is needed, because the static_assert ties each row's index to its enum value.
    return Table[std::size_t(operation)];
}

const OperationSpec *specForApi(const QString &api)
{
    for (const OperationSpec &s : Table)
        if (api == QLatin1String(s.api))
            return &s;
    return nullptr;
}
