// The weapon and item handlers' wrapper lists share their search and their clean-up.
// AI_FindWrapper: the index of the wrapper of _pItem, searched round from the last
// find (the next search starts after it); -1 when no wrapper holds it.
// AI_KeepSeenWrappers: after a handler has marked the wrappers whose item is still held, the others go; the
// current index follows its wrapper, or points past the list when that wrapper went,
// and a changed list restarts the handler's search.
#ifndef AI_WRAPPERLIST_H
#define AI_WRAPPERLIST_H

#include <cstdint>
#include <vector>

template <class TWrapperPtr, class TItem>
int AI_FindWrapper(const std::vector<TWrapperPtr>& _lspWrappers, const TItem* _pItem, int& _iSearchStart)
{
	const int n = int(_lspWrappers.size());
	for (int k = 0; k < n; k++)
	{
		const int i = (_iSearchStart + k) % n;
		if (_lspWrappers[size_t(i)]->GetItem() == _pItem)
		{
			_iSearchStart = (i + 1) % n;
			return i;
		}
	}
	return -1;
}

// _lbSeen holds one mark a wrapper (non-zero: its item is still held). True when a
// wrapper went.
template <class TWrapperPtr>
bool AI_KeepSeenWrappers(std::vector<TWrapperPtr>& _lspWrappers, const std::vector<uint8_t>& _lbSeen, int& _iCurrent,
	int& _iSearchStart)
{
	const int nWrappers = int(_lspWrappers.size());
	const auto* pCurrent = (_iCurrent >= 0 && _iCurrent < nWrappers) ? _lspWrappers[size_t(_iCurrent)].Get() : nullptr;
	std::vector<TWrapperPtr> lspKept;
	lspKept.reserve(_lspWrappers.size());
	int iNewCurrent = -1;
	for (size_t i = 0; i < _lspWrappers.size(); i++)
	{
		if (i >= _lbSeen.size() || !_lbSeen[i])
			continue;
		if (_lspWrappers[i].Get() == pCurrent)
			iNewCurrent = int(lspKept.size());
		lspKept.push_back(_lspWrappers[i]);
	}
	if (lspKept.size() == _lspWrappers.size())
		return false;
	_lspWrappers.swap(lspKept);
	_iCurrent = (iNewCurrent >= 0) ? iNewCurrent : int(_lspWrappers.size());
	_iSearchStart = 0;
	return true;
}

#endif
