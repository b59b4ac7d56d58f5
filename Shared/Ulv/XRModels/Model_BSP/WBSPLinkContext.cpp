// The link context of the BSP model: a fixed link pool, id chains and leaf chains.
#include "WBSPLinkContext.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_Str.h"
#include "MRTC_System.h"
#include "WBSPViewInstance.h"

#include <atomic>

namespace
{
// Tolerance of the plane tests in LinkBox_r and EnumBox_r. Both must use the same value, so that a
// query descends by the rule that filed the ids: a box reaching 0.0005 past a plane does not count
// as being on that side.
const fp32 LINK_EPSILON = 0.001f;
// Time of the last "Unable to allocate link." message, shared by every context.
fp64 g_LastAllocWarning = -1.0e30;
} // namespace

uint64 CBSP_LinkContext::NextGeneration()
{
	// Each context (and each Create) counts from a value of its own; a context would need
	// 2^32 link changes to reach the next one.
	static std::atomic<uint64> s_Epoch{0};
	// The counter sits in the upper 32 bits, so the first value is 1 << 32 and the next 2 << 32,
	// leaving the low half for the increments. Relaxed order is enough because only uniqueness
	// matters; no other data is published through it.
	return (s_Epoch.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

CBSP_LinkContext::CBSP_LinkContext() : m_Generation(NextGeneration())
{
}
CBSP_LinkContext::~CBSP_LinkContext() = default;

void CBSP_LinkContext::Create(const CBSP_LinkTree& _Tree, int _nIDs, int _nLinks)
{
	// Taken before the size checks, so anything derived from the old links counts as outdated even
	// when Create raises.
	m_Generation = NextGeneration();
	m_Tree = _Tree;
	if (_nIDs > 65535)
		ThrowError("Create", "Can only handle 64k IDs.");
	if (_nIDs < 0 || _nLinks < 0 || _Tree.m_nStructureLeaves < 0 || _Tree.m_nStructureLeaves > 65535)
		ThrowError("Create", "Invalid size.");
	// Rounds up to a multiple of 32: 100 links become 128, while 0 stays 0. The limit of 65536
	// keeps the highest link index at 65535, the largest a uint16 chain field can hold.
	const int nPool = (_nLinks + 31) & ~31;
	if (nPool > 65536)
		ThrowError("Create", "Can only handle 64k links.");

	m_liIDLinks.SetLen(_nIDs);
	m_lIDBoxes.SetLen(_nIDs);
	m_lIDFlags.SetLen(_nIDs);
	m_lIDTags.SetLen((_nIDs + 31) >> 5);
	// One entry more than there are structure leaves; the last one heads the infinite leaf's
	// chain.
	m_liPLLinks.SetLen(_Tree.m_nStructureLeaves + 1);
	m_iPLInfinite = _Tree.m_nStructureLeaves;
	m_lLinks.SetLen(nPool);
	for (int i = 0; i < _nIDs; i++)
		m_liIDLinks.GetBasePtr()[i] = 0, m_lIDFlags.GetBasePtr()[i] = 0;
	for (int i = 0; i < m_lIDTags.Len(); i++)
		m_lIDTags.GetBasePtr()[i] = 0;
	for (int i = 0; i <= m_iPLInfinite; i++)
		m_liPLLinks.GetBasePtr()[i] = 0;
	for (int i = 0; i < nPool; i++)
		m_lLinks.GetBasePtr()[i] = CBSP_Link{0, 0, 0, 0, 0, 0};
	m_lPLIDs.assign(size_t(m_iPLInfinite) + 1, CLeafIDs());
	m_liPackedIDs.assign(size_t(2 * nPool), 0);
	m_nPackedUsed = 0;
	m_LinkHeap.Create(nPool, false);
	// Takes index 0 out of circulation, because a 0 in any chain field means the end of the chain.
	if (nPool > 0)
		m_LinkHeap.AllocID(); // link 0

	// The raw pointers are cached only once every array has its final length; resizing an array
	// later would require setting them again.
	m_pLinks = m_lLinks.GetBasePtr();
	m_piIDLinks = m_liIDLinks.GetBasePtr();
	m_piPLLinks = m_liPLLinks.GetBasePtr();
	m_piIDTags = m_lIDTags.GetBasePtr();
	m_iLinkReuse = m_iLinkLast = m_iInsertID = 0;
}

void CBSP_LinkContext::CheckID(int _ID) const
{
	if (_ID < 0 || _ID >= m_liIDLinks.Len())
		ThrowError("CheckID", CStr("ID out of range. %d/%d", _ID, m_liIDLinks.Len()).Str());
}

void CBSP_LinkContext::CheckLeaf(int _iPortalLeaf) const
{
	if (_iPortalLeaf < 0 || _iPortalLeaf >= m_liPLLinks.Len())
		ThrowError("CheckLeaf", CStr("Portal leaf out of range. %d/%d", _iPortalLeaf, m_liPLLinks.Len()).Str());
}

// Reports a bad index instead of raising, so that the chain walks can stop there and keep what
// they have gathered.
bool CBSP_LinkContext::CheckLink(int _iLink) const
{
	if (_iLink > 0 && _iLink < m_lLinks.Len())
		return true;
	MRTC_AssertReport(CStr("Link out of range. %d/%d", _iLink, m_lLinks.Len()).Str());
	return false;
}

void CBSP_LinkContext::OutOfSpace(const char* _pFunc, int _MaxIDs) const
{
	ThrowError(_pFunc, CStr("Out of enumeration space. (%d)", _MaxIDs).Str());
}

// Takes a link out of its leaf's doubly linked chain in constant time. The id chain fields are
// left alone, which Remove relies on to find the next link after this call.
void CBSP_LinkContext::UnlinkFromLeaf(int _iLink)
{
	CBSP_Link& L = m_pLinks[_iLink];
	MarkLeafChanged(L.m_iPortalLeaf);
	// Without a predecessor the link should be the leaf's head, but the head is replaced only if
	// it really is this link; otherwise another link's chain would be cut off.
	if (L.m_iPLPrev)
		m_pLinks[L.m_iPLPrev].m_iPLNext = L.m_iPLNext;
	else if (L.m_iPortalLeaf < m_liPLLinks.Len() && m_piPLLinks[L.m_iPortalLeaf] == _iLink)
		m_piPLLinks[L.m_iPortalLeaf] = L.m_iPLNext;
	if (L.m_iPLNext)
		m_pLinks[L.m_iPLNext].m_iPLPrev = L.m_iPLPrev;
	L.m_iPLNext = L.m_iPLPrev = 0;
}

// Walks the id's chain, returning each link to the heap and taking it out of its leaf. The id's
// box and flags are kept, and an id without links passes through with only the generation raised.
void CBSP_LinkContext::Remove(int _ID)
{
	CheckID(_ID);
	m_Generation++;
	int iLink = m_piIDLinks[_ID];
	// A chain can hold each pool link once at most; the bound stops a damaged chain.
	int nLeft = m_lLinks.Len();
	while (iLink && nLeft-- > 0)
	{
		if (!CheckLink(iLink))
			break;
		m_LinkHeap.FreeID(iLink);
		UnlinkFromLeaf(iLink);
		iLink = m_pLinks[iLink].m_iIDNext;
	}
	m_piIDLinks[_ID] = 0;
}

void CBSP_LinkContext::Insert(int _ID, const CBox3Dfp32& _Box, int _Flags)
{
	// Dropping the old links first makes a repeated Insert a move: the id ends up only in the
	// leaves its new box reaches.
	Remove(_ID);
	m_iLinkReuse = m_iLinkLast = 0;
	m_lIDBoxes.GetBasePtr()[_ID] = _Box;
	m_lIDFlags.GetBasePtr()[_ID] = uint8(_Flags);
	m_iInsertID = _ID;
	if (m_Tree.m_nNodes > 1)
		LinkBox_r(1, _Box.m_Min.x, _Box.m_Max.x, _Box.m_Min.y, _Box.m_Max.y, _Box.m_Min.z, _Box.m_Max.z);
	// No link was made, for instance because the box ended in leaves without the structure flag or
	// lay within the tolerance of a plane and entered neither side. The infinite leaf keeps such
	// an id visible to box, view and PVS queries.
	if (!m_piIDLinks[_ID])
		InsertInfinite(_ID, _Flags);
}

void CBSP_LinkContext::Insert(int _ID, int _iPortalLeaf)
{
	CheckLeaf(_iPortalLeaf);
	Remove(_ID);
	m_iLinkReuse = m_iLinkLast = 0;
	m_iInsertID = _ID;
	AddPortalLeaf(_iPortalLeaf);
}

void CBSP_LinkContext::InsertInfinite(int _ID, int _Flags)
{
	Remove(_ID);
	m_iLinkReuse = m_iLinkLast = 0;
	m_lIDFlags.GetBasePtr()[_ID] = uint8(_Flags);
	m_iInsertID = _ID;
	AddPortalLeaf(m_iPLInfinite);
}

// Appends one link to the chain of m_iInsertID and puts it at the head of the leaf's chain.
// Callers must have set m_iInsertID and reset m_iLinkLast to 0 before the first step, or the link
// would be joined to another id's chain.
void CBSP_LinkContext::AddPortalLeaf(int _iPortalLeaf)
{
	CheckLeaf(_iPortalLeaf);
	int iLink = m_iLinkReuse;
	if (!iLink)
	{
		iLink = m_LinkHeap.AllocID();
		// With the pool used up the id keeps the links made so far and this leaf is skipped
		// without an error to the caller.
		if (iLink <= 0)
		{
			const fp64 Now = MRTC_GetTime();
			// At most one message a second; the second test lets it through again if the clock has
			// moved backwards.
			if (Now - g_LastAllocWarning >= 1.0 || Now < g_LastAllocWarning)
			{
				g_LastAllocWarning = Now;
				MRTC_Trace("(CBSP_LinkContext::AddPortalLeaf) Unable to allocate link.\n");
			}
			return;
		}
		m_pLinks[iLink] = CBSP_Link{0, 0, 0, 0, 0, 0};
	}
	m_Generation++;
	CBSP_Link& L = m_pLinks[iLink];

	if (m_iLinkLast)
		m_pLinks[m_iLinkLast].m_iIDNext = uint16(iLink);
	else
		m_piIDLinks[m_iInsertID] = uint16(iLink);
	L.m_iIDPrev = uint16(m_iLinkLast);
	L.m_ID = uint16(m_iInsertID);
	MarkLeafChanged(_iPortalLeaf);

	// A fresh link is all zeros and so names leaf 0 without being in it. Comparing with that
	// leaf's head tells it apart from a link that is the only one in leaf 0.
	const bool bFiled = L.m_iPLNext || L.m_iPLPrev ||
						(L.m_iPortalLeaf < m_liPLLinks.Len() && m_piPLLinks[L.m_iPortalLeaf] == iLink);
	if (!bFiled || L.m_iPortalLeaf != _iPortalLeaf)
	{
		if (bFiled)
			UnlinkFromLeaf(iLink);
		const int iHead = m_piPLLinks[_iPortalLeaf];
		if (iHead)
			m_pLinks[iHead].m_iPLPrev = uint16(iLink);
		L.m_iPLNext = uint16(iHead);
		L.m_iPLPrev = 0;
		m_piPLLinks[_iPortalLeaf] = uint16(iLink);
		L.m_iPortalLeaf = uint16(_iPortalLeaf);
	}

	m_iLinkLast = iLink;
	m_iLinkReuse = L.m_iIDNext;
}

// Descends into each side of the plane the box reaches: with distances from -2 to 3 it goes both
// ways, from 1 to 3 only to the front. A child index of 0 means there is nothing on that side.
void CBSP_LinkContext::LinkBox_r(int _iNode, fp32 _xMin, fp32 _xMax, fp32 _yMin, fp32 _yMax, fp32 _zMin,
								 fp32 _zMax)
{
	if (_iNode <= 0 || _iNode >= m_Tree.m_nNodes)
	{
		MRTC_AssertReport("Code error");
		return;
	}
	const CBSP_Node& N = m_Tree.m_pNodes[_iNode];
	if (N.IsLeaf())
	{
		// Both flags are required; a leaf with only one of them gets no link.
		if ((N.m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE)) == (XW_NODE_LEAF | XW_NODE_STRUCTURE))
			AddPortalLeaf(N.m_iPortalLeaf);
		return;
	}
	if (N.m_iPlane >= m_Tree.m_nPlanes)
	{
		MRTC_AssertReport("Code error");
		return;
	}
	const CPlane3Dfp32& P = m_Tree.m_pPlanes[N.m_iPlane];
	const CVec3Dfp32 Min(_xMin, _yMin, _zMin), Max(_xMax, _yMax, _zMax);
	const int iFront = N.m_iNodeFront, iBack = N.m_iNodeBack;
	if (iFront && P.GetBoxMaxDistance(Min, Max) > LINK_EPSILON)
		LinkBox_r(iFront, _xMin, _xMax, _yMin, _yMax, _zMin, _zMax);
	if (iBack && P.GetBoxMinDistance(Min, Max) < -LINK_EPSILON)
		LinkBox_r(iBack, _xMin, _xMax, _yMin, _yMax, _zMin, _zMax);
}

int CBSP_LinkContext::EnumPortalLeaf(int _iPortalLeaf, uint16* _piIDs, int _MaxIDs)
{
	CheckLeaf(_iPortalLeaf);
	int n = 0;
	int iLink = m_piPLLinks[_iPortalLeaf];
	int nLeft = m_lLinks.Len();
	while (iLink && nLeft-- > 0)
	{
		if (!CheckLink(iLink))
			break;
		const CBSP_Link& L = m_pLinks[iLink];
		// Tested before the tag, so a full list raises even if the link's id is already listed.
		// The packed variant has to keep to the same rule.
		if (n >= _MaxIDs)
			OutOfSpace("EnumPortalLeaf", _MaxIDs);
		if (!IsTagged(L.m_ID))
		{
			_piIDs[n++] = L.m_ID;
			Tag(L.m_ID);
		}
		iLink = L.m_iPLNext;
	}
	return n;
}

// Copies a leaf's chain into the shared array in two passes, first counting and validating, then
// copying, so the second pass needs no range checks.
void CBSP_LinkContext::PackLeaf(int _iPortalLeaf)
{
	CLeafIDs& Leaf = m_lPLIDs[_iPortalLeaf];
	const int nLinks = m_lLinks.Len();
	// The chain's length first (the same bound as EnumPortalLeaf's walk, so a looping
	// chain packs the ids that walk would meet), then its room in the array.
	int nIDs = 0;
	for (int iLink = m_piPLLinks[_iPortalLeaf], nLeft = nLinks; iLink && nLeft-- > 0; iLink = m_pLinks[iLink].m_iPLNext)
	{
		if (iLink >= nLinks)
		{
			// Left to EnumPortalLeaf, which reports the bad link on every walk.
			Leaf.m_nIDs = 0;
			Leaf.m_State = LEAFIDS_CHAIN;
			return;
		}
		nIDs++;
	}
	// Only the states and the fill mark are reset. Old ids may stay in the array, since a stale
	// leaf is packed again before its range is read.
	if (m_nPackedUsed + nIDs > int(m_liPackedIDs.size()))
	{
		// Full: every copy is dropped and packed again when next asked for.
		for (CLeafIDs& Other : m_lPLIDs)
			if (Other.m_State == LEAFIDS_PACKED)
				Other.m_State = LEAFIDS_STALE;
		m_nPackedUsed = 0;
	}
	Leaf.m_iFirst = m_nPackedUsed;
	Leaf.m_nIDs = nIDs;
	uint16* piOut = m_liPackedIDs.data() + m_nPackedUsed;
	int iLink = m_piPLLinks[_iPortalLeaf];
	for (int i = 0; i < nIDs; i++)
	{
		const CBSP_Link& L = m_pLinks[iLink];
		piOut[i] = L.m_ID;
		iLink = L.m_iPLNext;
	}
	m_nPackedUsed += nIDs;
	Leaf.m_State = LEAFIDS_PACKED;
}

int CBSP_LinkContext::EnumPortalLeafPacked(int _iPortalLeaf, uint16* _piIDs, int _MaxIDs)
{
	CheckLeaf(_iPortalLeaf);
	CLeafIDs& Leaf = m_lPLIDs[_iPortalLeaf];
	if (Leaf.m_State == LEAFIDS_STALE)
		PackLeaf(_iPortalLeaf);
	// Only a chain with a link out of range gets here; it is walked link by link each time until a
	// change to the leaf marks it stale.
	if (Leaf.m_State != LEAFIDS_PACKED)
		return EnumPortalLeaf(_iPortalLeaf, _piIDs, _MaxIDs);

	const uint16* piSrc = m_liPackedIDs.data() + Leaf.m_iFirst;
	const int nSrc = Leaf.m_nIDs;
	uint32* piTags = m_piIDTags;
	int n = 0;
	if (nSrc > _MaxIDs)
	{
		// The list may fill: check before every id, as the link walk does.
		for (int i = 0; i < nSrc; i++)
		{
			if (n >= _MaxIDs)
				OutOfSpace("EnumPortalLeaf", _MaxIDs);
			// The tag word is ID / 32 and the bit ID % 32: id 37 is bit 5 of word 1.
			const uint32 ID = piSrc[i];
			const uint32 Bit = 1u << (ID & 31);
			if (!(piTags[ID >> 5] & Bit))
			{
				piTags[ID >> 5] |= Bit;
				_piIDs[n++] = uint16(ID);
			}
		}
		return n;
	}
	// Room for every id: write each one and advance past the untagged, without a branch
	// on the tag (ids seen in an earlier leaf are common and unpredictable).
	for (int i = 0; i < nSrc; i++)
	{
		const uint32 ID = piSrc[i];
		uint32& Word = piTags[ID >> 5];
		const uint32 Bit = 1u << (ID & 31);
		// An id already tagged is written too, but n stays put, so the next one overwrites it.
		// With 4, 7, 9 and 7 tagged, the list becomes 4, 9 and n is 2. As n never passes i, the
		// write stays inside the room checked above.
		_piIDs[n] = uint16(ID);
		n += (Word & Bit) == 0;
		Word |= Bit;
	}
	return n;
}

int CBSP_LinkContext::EnumPortalLeafWithClip(int _iPortalLeaf, uint16* _piIDs, int _MaxIDs, const CRC_ClipVolume*)
{
	return EnumPortalLeaf(_iPortalLeaf, _piIDs, _MaxIDs);
}

// Relies on the listed ids still being tagged: {3, 8} with extras {8, 12, 12} gives {3, 8, 12}. It
// therefore has to run before UntagList.
int CBSP_LinkContext::MergeIDs(uint16* _piIDs, int _nIDs, int _MaxIDs, const uint16* _piExtra, int _nExtra)
{
	for (int i = 0; i < _nExtra; i++)
	{
		const int ID = _piExtra[i];
		CheckID(ID);
		if (IsTagged(ID))
			continue;
		if (_nIDs >= _MaxIDs)
			ThrowError("EnumVisible", "Out of enumeration space.");
		Tag(ID);
		_piIDs[_nIDs++] = uint16(ID);
	}
	return _nIDs;
}

// Clears only the bits of the ids listed, so the cost follows the result's length and not the
// number of ids in the context.
void CBSP_LinkContext::UntagList(const uint16* _piIDs, int _nIDs)
{
	for (int i = 0; i < _nIDs; i++)
		m_piIDTags[_piIDs[i] >> 5] &= ~(1u << (_piIDs[i] & 31));
}

// Unlike LinkBox_r, a bad node or plane index ends the branch quietly with 0 ids. Ids linked into
// several leaves are listed once, because the tags stay set over the whole walk.
int CBSP_LinkContext::EnumBox_r(int _iNode, const CBox3Dfp32& _Box, uint16* _piIDs, int _MaxIDs)
{
	if (_iNode <= 0 || _iNode >= m_Tree.m_nNodes)
		return 0;
	const CBSP_Node& N = m_Tree.m_pNodes[_iNode];
	if (N.IsLeaf())
	{
		if ((N.m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE)) == (XW_NODE_LEAF | XW_NODE_STRUCTURE))
			return EnumPortalLeafPacked(N.m_iPortalLeaf, _piIDs, _MaxIDs);
		return 0;
	}
	if (N.m_iPlane >= m_Tree.m_nPlanes)
		return 0;
	const CPlane3Dfp32& P = m_Tree.m_pPlanes[N.m_iPlane];
	int n = 0;
	if (N.m_iNodeFront && P.GetBoxMaxDistance(_Box) > LINK_EPSILON)
		n += EnumBox_r(N.m_iNodeFront, _Box, _piIDs, _MaxIDs);
	// The back side writes after the front side's ids and gets only the room that is left.
	if (N.m_iNodeBack && P.GetBoxMinDistance(_Box) < -LINK_EPSILON)
		n += EnumBox_r(N.m_iNodeBack, _Box, _piIDs + n, _MaxIDs - n);
	return n;
}

// Expects all tags to be clear on entry, as an id with a leftover tag would be missing from the
// result.
template <class TBody>
int CBSP_LinkContext::Enumerate(TBody _Body, uint16* _piIDs, int _MaxIDs, const uint16* _piExtra, int _nExtra)
{
	int n = 0;
	try
	{
		n = _Body();
		if (_nExtra)
			n = MergeIDs(_piIDs, n, _MaxIDs, _piExtra, _nExtra);
	}
	catch (...)
	{
		// Every id written so far is tagged; clear them all so no tag outlives a failure.
		for (int i = 0; i < m_lIDTags.Len(); i++)
			m_piIDTags[i] = 0;
		throw;
	}
	UntagList(_piIDs, n);
	return n;
}

int CBSP_LinkContext::EnumBox(const CBox3Dfp32& _Box, uint16* _piIDs, int _MaxIDs, const uint16* _piExtra,
							  int _nExtra)
{
	return Enumerate(
		[&] {
			// The infinite leaf is not reached through the tree, so it is listed separately before
			// the walk from the root.
			const int n = EnumPortalLeafPacked(m_iPLInfinite, _piIDs, _MaxIDs);
			return n + EnumBox_r(1, _Box, _piIDs + n, _MaxIDs - n);
		},
		_piIDs, _MaxIDs, _piExtra, _nExtra);
}

// ---- Enumeration by view ----------------------------------------------------------
int CBSP_LinkContext::EnumVisible(const CBSPModel_ViewInstance* _pView, uint16* _piIDs, int _MaxIDs,
	const uint16* _piExtra, int _nExtra)
{
	return Enumerate(
		[&] {
			int n = EnumPortalLeaf(m_iPLInfinite, _piIDs, _MaxIDs);
			const int nVisible = _pView->m_nVisiblePL;
			const uint16* piVisible = _pView->m_liVisiblePL.GetBasePtr();
			for (int i = 0; i < nVisible; i++)
			{
				const int iPL = piVisible[i];
				n += EnumPortalLeafWithClip(iPL, _piIDs + n, _MaxIDs - n, _pView->GetPLClipVolume(iPL));
			}
			return n;
		},
		_piIDs, _MaxIDs, _piExtra, _nExtra);
}
// ---- end of Enumeration by view ---------------------------------------------------

int CBSP_LinkContext::EnumPVS(const uint8* _pPVS, uint16* _piIDs, int _MaxIDs, const uint16* _piExtra,
							  int _nExtra)
{
	return Enumerate(
		[&] {
			int n = EnumPortalLeaf(m_iPLInfinite, _piIDs, _MaxIDs);
			const int nLeaves = m_Tree.m_nStructureLeaves;
			// A null set yields the infinite leaf's ids alone.
			if (!_pPVS)
				return n;
			for (int k = 0; k < nLeaves; k += 8)
			{
				const uint8 Byte = _pPVS[k >> 3];
				if (!Byte)
					continue;
				// Bit b of byte k / 8 stands for leaf k + b. The second bound ignores spare bits
				// in the last byte: with 10 leaves, byte 1 is read only for leaves 8 and 9.
				for (int b = 0; b < 8 && k + b < nLeaves; b++)
					if (Byte & (1 << b))
						n += EnumPortalLeaf(k + b, _piIDs + n, _MaxIDs - n);
			}
			return n;
		},
		_piIDs, _MaxIDs, _piExtra, _nExtra);
}

int CBSP_LinkContext::EnumIDs(int _iPortalLeaf, uint16* _piIDs, int _MaxIDs, const uint16* _piExtra, int _nExtra)
{
	// Extra ids need the tags to drop duplicates. Without them the chain is copied straight, one
	// entry per link and tags untouched, so an id linked twice into the leaf appears twice. The
	// infinite leaf is not added in either case.
	if (_nExtra)
		return Enumerate([&] { return EnumPortalLeaf(_iPortalLeaf, _piIDs, _MaxIDs); }, _piIDs, _MaxIDs, _piExtra,
			_nExtra);
	CheckLeaf(_iPortalLeaf);
	int n = 0;
	int iLink = m_piPLLinks[_iPortalLeaf];
	int nLeft = m_lLinks.Len();
	while (iLink && nLeft-- > 0)
	{
		if (!CheckLink(iLink))
			break;
		if (n >= _MaxIDs)
			OutOfSpace("EnumIDs", _MaxIDs);
		_piIDs[n++] = m_pLinks[iLink].m_ID;
		iLink = m_pLinks[iLink].m_iPLNext;
	}
	return n;
}

// Lists leaves in the order the insertion reached them; an id in the infinite leaf yields that
// leaf's index, which equals the number of structure leaves.
int CBSP_LinkContext::EnumPortalLeaves(int _ID, uint16* _piPortalLeaves, int _MaxLeaves)
{
	CheckID(_ID);
	int n = 0;
	int iLink = m_piIDLinks[_ID];
	int nLeft = m_lLinks.Len();
	while (iLink && nLeft-- > 0)
	{
		if (!CheckLink(iLink))
			break;
		if (n >= _MaxLeaves)
			OutOfSpace("EnumPortalLeaves", _MaxLeaves);
		_piPortalLeaves[n++] = m_pLinks[iLink].m_iPortalLeaf;
		iLink = m_pLinks[iLink].m_iIDNext;
	}
	return n;
}

int CBSP_LinkContext::GetFirstPortalLeaf(int _ID) const
{
	CheckID(_ID);
	const int iLink = m_piIDLinks[_ID];
	if (!iLink || iLink >= m_lLinks.Len())
		return -1;
	return m_pLinks[iLink].m_iPortalLeaf;
}
