#include "core/TessivalDoc.h"

#include "core/Ipv4.h"
#include "core/ListFiles.h"
#include "core/ListObserver.h"
#include "core/TokenReader.h"

namespace tessival {

std::string ProxyColumnText(const ProxyServer& entry, int column)
{
    switch (column) {
    case 0:
        return entry.type;
    case 1:
        return FormatIpv4(entry.address);
    case 2:
        return std::to_string(entry.port);
    case 3:
        return entry.user;
    case 4:
        return entry.password;
    case 5:
        return StatusText(entry);
    case 6:
        return entry.remark;
    default:
        return {};
    }
}

CTessivalDoc::CTessivalDoc()
    : activeChecks_(DeriveActiveCheckSet(DefaultCheckResources()))
{
}

void CTessivalDoc::DeferProxies(DeferredProxyBlock block)
{
    proxies_.RemoveAll();
    deferred_ = std::move(block);
}

ProxyList& CTessivalDoc::List() const
{
    if (deferred_) {
        const DeferredProxyBlock block = std::move(*deferred_);
        deferred_.reset();
        TokenReader in(block.Bytes());
        // The block was read whole once already, in the form both readers take alike.
        ReadProxyBlock(in, proxies_);
    }
    return proxies_;
}

bool CTessivalDoc::AddAndShow(const ProxyServer& entry)
{
    if (!List().AddNew(entry))
        return false;
    if (view_)
        view_->RowAppended(List().Count() - 1);
    return true;
}

void CTessivalDoc::RefreshView()
{
    if (view_)
        view_->RowsReset();
}

bool CTessivalDoc::EditAt(std::size_t position, const ProxyServer& entry)
{
    if (!List().Replace(position, entry))
        return false;
    if (view_)
        view_->RowChanged(position);
    return true;
}

bool CTessivalDoc::DeleteAt(std::size_t position)
{
    if (!List().RemoveAt(position))
        return false;
    if (view_)
        view_->RowRemoved(position);
    return true;
}

void CTessivalDoc::DeleteAllProxies()
{
    deferred_.reset();
    proxies_.RemoveAll();
    RefreshView();
}

void CTessivalDoc::DeleteNotWorking()
{
    List().RemoveNotWorking();
    RefreshView();
}

void CTessivalDoc::SortByColumn(int column, SortDirection direction)
{
    if (column >= 0 && column < kProxyColumnCount)
        List().SortBy(static_cast<ProxySortKey>(column), direction);
    RefreshView();
}

void CTessivalDoc::SortByText(const std::function<std::string(const ProxyServer&)>& textOf,
                              SortDirection direction)
{
    List().SortByText(textOf, direction);
    RefreshView();
}

bool CTessivalDoc::SetTickedAt(std::size_t position, std::int32_t ticked)
{
    if (!List().SetTicked(position, ticked))
        return false;
    if (view_)
        view_->RowChanged(position);
    return true;
}

bool CTessivalDoc::GetTickedAddress(std::size_t n, std::string& out) const
{
    ProxyServer entry;
    if (!List().GetNthTicked(n, entry))
        return false;
    out = AddressPortText(entry);
    return true;
}

void CTessivalDoc::SetCheckOptions(const CheckOptions& options, const ActiveCheckSet& activeChecks)
{
    ApplyCheckOptions(checkOptions_, options);
    activeChecks_ = activeChecks;
}

} // namespace tessival
