// Octree colour quantiser.
//
// COctreeQuantize reduces the colours of one or more images to a palette of at most
// 256 colours and maps images onto it, giving "8-Bit Palette" images. Two uses:
// - palette builder: Begin, Include each image, End (each palette entry is the average
//   colour of one leaf), then Quantize each image;
// - nearest-colour index of a fixed palette: BuildFromPalette, then GetIndex,
//   GetIndices or Quantize map colours onto that palette.
// A quantiser is used by one thread at a time (its one-entry cache makes even
// GetIndex a writer).
#ifndef MIMAGE_QUANTIZE_H
#define MIMAGE_QUANTIZE_H

#include "Mrtc.h"
#include "MMath.h"
#include "MDA_ListLinked.h"

class CImage;
class CImagePalette;

// ---------------------------------------------------------------------------------
// OctNode: one node of the colour tree, owned by its parent (the root by the
// quantiser). Destroying a node destroys its children first.
// ---------------------------------------------------------------------------------
class OctNode
{
public:
	uint8 m_Level;        // depth, root 0, deepest 8
	uint8 m_nChildren;    // non-empty child slots
	uint32 m_nPixels;     // colours inserted through this node
	bool m_bLeaf;         // created at the depth limit, or reduced
	bool m_bReducible;    // sits in the reducible list of its level
	uint32 m_RedSum;      // sums of the inserted colours' channels
	uint32 m_GreenSum;
	uint32 m_BlueSum;
	OctNode* m_lpChildren[8]; // owned children, slots 0..7
	uint8 m_PaletteIndex; // index given to a leaf by End or BuildFromPalette

	OctNode(int _Level, bool _bLeaf);
	~OctNode();
	OctNode(const OctNode&) = delete;
	OctNode& operator=(const OctNode&) = delete;

	// Stores _pNode (owned from now on; may be null to clear the slot) into slot
	// _iSlot (0..7). Storing a node into an occupied slot raises "Octree child already
	// exists." and leaves the slot as it was.
	void SetChild(OctNode* _pNode, int _iSlot);
	// Average colour of the node: each channel trunc(sum / pixel count + 0.5); black
	// for a node that has seen no colour.
	CPixel32 GetAverage() const;
};

// ---------------------------------------------------------------------------------
// COctreeQuantize
// ---------------------------------------------------------------------------------
class COctreeQuantize : public CReferenceCount
{
	OctNode* m_pRoot;               // owned colour tree, or null
	uint8 m_DepthLimit;             // 8 after Begin; lowered by each reduction
	int32 m_nLeaves;                // nodes with the leaf flag
	bool m_bBuiltFromImages;        // exact (true) or nearest (false) mapping in Quantize
	CPixel32 m_lPalette[256];       // colours by palette index
	uint8 m_nColors;                // indices handed out by End (256 wraps to 0)
	TList_Linked<OctNode*> m_lReducible[8]; // level-L nodes with two or more children
	uint8 m_LastIndex;              // one-entry mapping cache; m_LastRed -1 means empty
	int32 m_LastRed;
	int32 m_LastGreen;
	int32 m_LastBlue;
	TPtr<CImagePalette> m_spPalette; // palette given to every image Quantize returns
	int32 m_nPaletteColors;          // palette entries End produced (0..256)

	OctNode* InsertColor(OctNode* _pNode, int _r, int _g, int _b);
	void ReduceTree();
	void DeleteSubTree(OctNode* _pNode);
	void CreatePalette(OctNode* _pNode);
	uint8 MapColor(OctNode* _pNode, int _r, int _g, int _b);
	uint8 MapColor2(OctNode* _pNode, int _r, int _g, int _b);
	uint8 FindBestMatch(OctNode* _pNode, int _r, int _g, int _b);
	void ClearTree();
	void ClearCache() { m_LastRed = -1; }
	void InsertAndReduce(int _r, int _g, int _b);

public:
	COctreeQuantize();
	~COctreeQuantize();
	COctreeQuantize(const COctreeQuantize&) = delete;
	COctreeQuantize& operator=(const COctreeQuantize&) = delete;

	// Starts collecting colours: discards the old tree, makes a new root, depth limit 8.
	void Begin();
	// Inserts every pixel colour of the image (not null; any format the conversion
	// can turn into RGB-24). A palette image contributes its 256 palette entries.
	// The tree is kept at 256 leaves at most after every insertion.
	void Include(TPtr<CImage> _spImage);
	// Makes the palette: every leaf gets the next index and its average colour.
	void End();
	// Palette index of a colour (nearest within the subtree where its bits stop
	// matching). Raises "Color not represented in octree." when there is no tree.
	uint8 GetIndex(CPixel32 _Color);
	// GetIndex of _n colours from _pSrc into _pDst (both hold _n elements).
	void GetIndices(const CPixel32* _pSrc, uint8* _pDst, int _n);
	// A new "8-Bit Palette" image of the source's size mapped onto the palette; every
	// image a quantiser returns shares its one palette object. _eDither 1 maps each
	// pixel to its colour; any other value diffuses the error (Floyd-Steinberg).
	// _pSrcImage may be null (raises "pSrcImage == NULL").
	TPtr<CImage> Quantize(CImage* _pSrcImage, int _eDither);
	// Makes the tree an index of a fixed palette of 256 colours (_pPalette holds 256).
	void BuildFromPalette(const CPixel32* _pPalette);
	// The same with a palette object's first 256 entries; the palette object (not
	// null) becomes the one every image Quantize returns shares.
	void BuildFromPalette(TPtr<CImagePalette> _spPalette);

	// The 256 palette colours (valid for the quantiser's lifetime) and the number of
	// them End handed out (0 to 256).
	const CPixel32* GetPalette() const { return m_lPalette; }
	int GetNumColors() const { return m_nPaletteColors; }
	// Nodes with the leaf flag (for inspection).
	int GetNumLeaves() const { return m_nLeaves; }
};

#endif
