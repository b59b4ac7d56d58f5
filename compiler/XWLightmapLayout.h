// The light-map layout of a world: the record that names one lit face's light maps for
// the packer (CLMI), the packer's allocators (CLMAlloc, CLMAlloc_Fill) and the merge
// that packs a list of faces into light-map clusters (Light_MergeLightmaps).
//
// Lighting gives every lit face of every BSP model its own light-map images and infos;
// before a world is written CXWorld::Light_OptimizeLayout gathers them into model 0 and
// packs them into square clusters, and CXWorld::Light_ScatterLightmaps hands every model
// its own light maps back afterwards.
#ifndef XWLIGHTMAPLAYOUT_H
#define XWLIGHTMAPLAYOUT_H

#include "MDA_Vector.h"
#include "MMath_Shapes.h"
#include "WBSPDef.h"

class CXR_BSP_Model;

// One lit face (polygon or spline-brush face) as the layout sees it: its first light-map
// info and how many infos it has, the surface it is drawn with (the sort key: faces of
// one surface pack side by side) and the model whose light-map lists the two indices
// point into. The model pointer is borrowed.
class CLMI
{
public:
	int32 m_iLMI;
	int32 m_nLMI;
	int32 m_iSurface;
	CXR_BSP_Model* m_pModel;

	CLMI() : m_iLMI(0), m_nLMI(0), m_iSurface(0), m_pModel(nullptr) {}
	CLMI(int32 _iLMI, int32 _nLMI, int32 _iSurface, CXR_BSP_Model* _pModel)
		: m_iLMI(_iLMI), m_nLMI(_nLMI), m_iSurface(_iSurface), m_pModel(_pModel)
	{
	}

	// Ascending by surface index alone.
	bool operator<(const CLMI& _Other) const { return m_iSurface < _Other.m_iSurface; }
};

typedef TList_SortableVector<CLMI, unsigned short int> CLMIList;

// ---------------------------------------------------------------------------------
// The packer's allocators: each places the blocks of one cluster.
// ---------------------------------------------------------------------------------
class CLMAlloc : public CReferenceCount
{
public:
	int32 m_nBlocks;          // blocks placed in the cluster
	int32 m_nMerges;          // completed merges (1 for the allocator of a merge's last cluster)
	TPtr<CXW_LMCluster> m_spCluster; // the cluster being filled
	int32 m_iCluster;         // its index in the merge's output, -1 when none

	CLMAlloc() : m_nBlocks(0), m_nMerges(0), m_iCluster(-1) {}

	// Starts an empty cluster of _Size x _Size texels (the first two arguments are the
	// caller's hints: the number of blocks to come and a spare word).
	virtual void Init(int32 _nBlocks, int32 _Arg, int32 _Size) = 0;
	// Texels covered by the blocks placed (each block rounded up to even sides).
	virtual int32 GetUsedTexels() const = 0;
	// (0, 0, W, H): the power-of-two box (at least 1 x 1) of what was placed.
	virtual CRct GetBoundRect() const = 0;
	// The rectangle of block _iBlock as recorded by the allocator.
	virtual void GetBlock(int _iBlock, CPnt& _Pos) const = 0;
	// Places a block of _Width x _Height texels: 0 and the block's rectangle in _Rect,
	// or -1 when the cluster has no room for it. A side of 0 raises "Zero size block.
	// (Was %dx%d)".
	virtual int GetBlockSize(int _Width, int _Height, CRct& _Rect) = 0;
};

// First fit on a two-texel raster: blocks are placed at even positions with their
// sides rounded up to even numbers, at the first free position of the first row that
// has one (rows of two texels from the top, columns from the left). A block as wide or
// as high as the cluster fits an empty one. The occupancy is kept as one bit per
// two-by-two texel cell; a row's test for a block of width w is a handful of word
// operations, so placing costs about the rows it passes, not their texels.
class CLMAlloc_Fill : public CLMAlloc
{
	TList_Vector<uint64> m_lUsed;     // per cell row m_nRowWords words, bit x: cell column x used
	TList_Vector<int16> m_lRowFree;   // free cells per cell row
	TList_Vector<uint64> m_lRunFree;  // scratch: per row the columns where a block of m_RunWidth fits
	TList_Vector<uint32> m_lRunStamp; // scratch: the query that filled a row of m_lRunFree
	int32 m_nRowWords;
	int32 m_nCells;                   // cells per side: the size / 2
	int32 m_RunWidth;
	uint32 m_Query;
	int32 m_iFirstFreeRow;            // rows above it are full
	int32 m_UsedTexels;

	const uint64* RunFree(int _Row);
	void MarkUsed(int _x, int _y, int _w, int _h);

public:
	int32 m_Size;                     // cluster side in texels
	TList_Vector<CRct> m_lRects;      // not kept: the blocks are recorded in the light-map infos
	int32 m_MinX, m_MinY, m_MaxX, m_MaxY; // extent of what was placed

	CLMAlloc_Fill();
	// Sizes up to 65534 texels; odd sizes count as the even size below.
	void Init(int32 _nBlocks, int32 _Arg, int32 _Size) override;
	int32 GetUsedTexels() const override;
	CRct GetBoundRect() const override;
	// Answers from m_lRects, which stays empty: any index raises "Invalid block index.".
	void GetBlock(int _iBlock, CPnt& _Pos) const override;
	int GetBlockSize(int _Width, int _Height, CRct& _Rect) override;
};

// Packs the light maps of the faces into clusters of _ClusterSize x _ClusterSize
// texels and answers the clusters in order; empties _lLMI. Faces are sorted by surface
// (faces of one surface stay in the order given) and placed in that order; a face that
// does not fit closes the cluster, and it and the faces after it go to the next one.
// Each face's first light-map info receives its position (halved), its cluster and its
// light map's halved size; the cluster lists (first info, info count) per face. A
// light map larger than the cluster gets a cluster of its own size. _spAlloc (may be
// null) is the allocator of the first cluster. Every value that a record narrows (the
// cluster byte, halved positions and sizes, the 16-bit info index and 8-bit count of
// a cluster element) is checked: a value past its field raises a CCException
// ("Light_MergeLightmaps") naming it and the limit. Each finished cluster logs
// "Cluster:  %dx%d, %d lightmaps from %d structure-leaves, %.2f%% texture usage". The
// faces' models must outlive the call.
TList_Vector<TPtr<CXW_LMCluster>> Light_MergeLightmaps(CLMIList& _lLMI, TPtr<CLMAlloc_Fill> _spAlloc, int32 _ClusterSize);

#endif
