// CBSP_LinkContext: files numbered things (ids 0 ... 65534) into the structure portal
// leaves of one BSP tree, so that what lies in the leaves a box or a visible-leaf set
// reaches is found without testing every thing. Links come from a fixed pool; an id's
// links form a chain in insertion order, a leaf's links a doubly linked chain with the
// newest first. Enumerations list each id once, marking ids in a tag bit array that is
// cleared before they return.
#ifndef WBSPLINKCONTEXT_H
#define WBSPLINKCONTEXT_H

#include "MDA_ThinArray.h"
#include "MMath.h"
#include "Mrtc.h"
#include "WBSPDef.h"

#include <vector>

class CRC_ClipVolume;
class CXR_Model_BSP;
class CBSPModel_ViewInstance;

// The parts of a BSP model's tree a link context walks: the node list (node 1 is the
// root, node 0 none), the plane list and the number of structure portal leaves. The
// arrays are not owned and must outlive the context.
class CBSP_LinkTree
{
public:
	const CBSP_Node* m_pNodes = nullptr;
	int m_nNodes = 0;
	const CPlane3Dfp32* m_pPlanes = nullptr;
	int m_nPlanes = 0;
	int m_nStructureLeaves = 0;
};

class CBSP_Link
{
public:
	uint16 m_iPortalLeaf;
	uint16 m_ID;
	uint16 m_iIDNext;
	uint16 m_iIDPrev;
	uint16 m_iPLNext;
	uint16 m_iPLPrev;
};

class CBSP_LinkContext : public CReferenceCount
{
public:
	TThinArray<CBSP_Link> m_lLinks; // link 0 is never used (index 0 means none)
	CBSP_Link* m_pLinks = nullptr;
	CIDHeap m_LinkHeap;
	TThinArray<uint16> m_liIDLinks; // first link of each id (0: not linked)
	TThinArray<uint16> m_liPLLinks; // first link of each portal leaf, the infinite leaf last
	TThinArray<CBox3Dfp32> m_lIDBoxes;
	TThinArray<uint8> m_lIDFlags;
	TThinArray<uint32> m_lIDTags; // one enumeration tag bit per id
	uint16* m_piIDLinks = nullptr;
	uint16* m_piPLLinks = nullptr;
	uint32* m_piIDTags = nullptr;
	int32 m_iPLInfinite = 0;
	CBSP_LinkTree m_Tree;
	// Changes whenever a link is made or removed (Create, Insert, Remove), to a value no
	// other context has had: a copy of it tells a reader of the links whether what it
	// derived from them still holds.
	uint64 m_Generation;

	// Insertion state: the next link of the id's old chain that may be reused, the last
	// link appended to the id's chain, and the id being inserted.
	int32 m_iLinkReuse = 0;
	int32 m_iLinkLast = 0;
	int32 m_iInsertID = 0;

	CBSP_LinkContext();
	~CBSP_LinkContext();

	// The first m_Generation value of a new context or Create, unique in the process.
	static uint64 NextGeneration();

	// Sizes the context for _nIDs ids and _nLinks links (rounded up to a multiple of
	// 32; link 0 is reserved). More than 65535 ids raise "Can only handle 64k IDs.",
	// a pool past 16-bit link indices "Can only handle 64k links." (both "Create").
	void Create(const CBSP_LinkTree& _Tree, int _nIDs, int _nLinks);
	// The same over a loaded model's node and plane arrays and its structure leaves.
	void Create(CXR_Model_BSP* _pModel, int _nIDs, int _nLinks);

	// Links _ID into every structure leaf _Box reaches; an id whose box reaches none
	// goes to the infinite leaf.
	void Insert(int _ID, const CBox3Dfp32& _Box, int _Flags);
	// Links _ID into one portal leaf; its box and flags stay as they were.
	void Insert(int _ID, int _iPortalLeaf);
	// Links _ID into the infinite leaf that every enumeration includes.
	void InsertInfinite(int _ID, int _Flags);
	void Remove(int _ID);
	// One step of an insertion: files the id being inserted into _iPortalLeaf.
	void AddPortalLeaf(int _iPortalLeaf);
	// The box walk of an insertion from node _iNode; the box as six bounds.
	void LinkBox_r(int _iNode, fp32 _xMin, fp32 _xMax, fp32 _yMin, fp32 _yMax, fp32 _zMin, fp32 _zMax);

	// Ids of one leaf not yet tagged, tagging them (tags stay set for the caller).
	// Meeting a link with the list full raises "Out of enumeration space. (%d)".
	int EnumPortalLeaf(int _iPortalLeaf, uint16* _piIDs, int _MaxIDs);
	// The same; the clip volume is not consulted.
	int EnumPortalLeafWithClip(int _iPortalLeaf, uint16* _piIDs, int _MaxIDs, const CRC_ClipVolume* _pClip);
	// Appends the untagged ids of _piExtra, tagging them.
	int MergeIDs(uint16* _piIDs, int _nIDs, int _MaxIDs, const uint16* _piExtra, int _nExtra);
	int EnumBox(const CBox3Dfp32& _Box, uint16* _piIDs, int _MaxIDs, const uint16* _piExtra, int _nExtra);
	int EnumBox_r(int _iNode, const CBox3Dfp32& _Box, uint16* _piIDs, int _MaxIDs);
	// Ids of the leaves whose bits are set in _pPVS ((structure leaves >> 3) + 2 bytes).
	int EnumPVS(const uint8* _pPVS, uint16* _piIDs, int _MaxIDs, const uint16* _piExtra, int _nExtra);
	// ---- Enumeration by view ------------------------------------------------------
	// Ids of the infinite leaf and of every portal leaf the view found visible (its
	// m_liVisiblePL, in order), each once, then the untagged ids of _piExtra. A visible
	// leaf outside this context's leaves raises "Portal leaf out of range. %d/%d".
	int EnumVisible(const CBSPModel_ViewInstance* _pView, uint16* _piIDs, int _MaxIDs, const uint16* _piExtra,
		int _nExtra);
	// ---- end of Enumeration by view -----------------------------------------------
	int EnumIDs(int _iPortalLeaf, uint16* _piIDs, int _MaxIDs, const uint16* _piExtra, int _nExtra);
	int EnumPortalLeaves(int _ID, uint16* _piPortalLeaves, int _MaxLeaves);
	// The portal leaf of the id's first link, -1 when the id is not linked.
	int GetFirstPortalLeaf(int _ID) const;

	int GetNumIDs() const { return m_liIDLinks.Len(); }
	bool IsTagged(int _ID) const { return (m_piIDTags[_ID >> 5] & (1u << (_ID & 31))) != 0; }

private:
	// EnumBox's copy of each leaf's chain: its ids in chain order, packed so that a query
	// reads them in a row instead of following links through the pool. AddPortalLeaf and
	// UnlinkFromLeaf mark the leaves they change stale; the first EnumBox to reach a stale
	// leaf packs it again. The copies live in one array made by Create, twice the link
	// pool: a leaf is packed at its end, and when that is full every copy is dropped and
	// packing starts again from the front (a chain never holds more ids than the pool has
	// links, so one always fits). Nothing is allocated after Create.
	enum
	{
		LEAFIDS_STALE = 0,
		LEAFIDS_PACKED = 1,
		LEAFIDS_CHAIN = 2, // the chain holds a link out of range: walked link by link
	};
	class CLeafIDs
	{
	public:
		int32 m_iFirst = 0; // in m_liPackedIDs
		int32 m_nIDs = 0;
		uint8 m_State = LEAFIDS_STALE;
	};
	std::vector<CLeafIDs> m_lPLIDs;
	std::vector<uint16> m_liPackedIDs;
	int32 m_nPackedUsed = 0;

	void MarkLeafChanged(int _iPortalLeaf)
	{
		if (unsigned(_iPortalLeaf) < m_lPLIDs.size())
			m_lPLIDs[_iPortalLeaf].m_State = LEAFIDS_STALE;
	}
	void PackLeaf(int _iPortalLeaf);
	// EnumPortalLeaf over the leaf's packed ids: the same ids, order and errors.
	int EnumPortalLeafPacked(int _iPortalLeaf, uint16* _piIDs, int _MaxIDs);

	void Tag(int _ID) { m_piIDTags[_ID >> 5] |= 1u << (_ID & 31); }
	void UntagList(const uint16* _piIDs, int _nIDs);
	// Runs _Body (which lists leaves' ids and returns the count), merges the extra ids and
	// clears the tags; a failure clears every tag before it goes on.
	template <class TBody>
	int Enumerate(TBody _Body, uint16* _piIDs, int _MaxIDs, const uint16* _piExtra, int _nExtra);
	void UnlinkFromLeaf(int _iLink);
	void CheckID(int _ID) const;
	void CheckLeaf(int _iPortalLeaf) const;
	bool CheckLink(int _iLink) const;
	[[noreturn]] void OutOfSpace(const char* _pFunc, int _MaxIDs) const;
};

#endif
