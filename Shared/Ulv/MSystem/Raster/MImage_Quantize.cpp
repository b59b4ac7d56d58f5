// Octree colour quantiser: the colour tree, its reduction to 256 leaves, the palette
// walk, exact and nearest mapping, and the mapping of whole images with or without
// error diffusion.
#include "Raster/MImage_Quantize.h"
#include "Raster/MImage.h"
#include "Raster/MImagePalette.h"
#include "MRTC_Exception.h"

#include <memory>
#include <new>

namespace
{
// Child slot of a colour at a node of level _Level (0..7): bit 7 - level of each
// channel, red the highest.
inline int ChildSlot(int _Level, int _r, int _g, int _b)
{
	// Level 0 looks at bit 7 and level 7 at bit 0, so a level 8 node stands for one exact colour.
	// Example: (200, 100, 50) has top bits 1, 0, 0 and takes slot 4 of the root; its next bits 1,
	// 1, 0 take slot 6 at level 1.
	int Bit = 7 - _Level;
	return (((_r >> Bit) & 1) << 2) | (((_g >> Bit) & 1) << 1) | ((_b >> Bit) & 1);
}

inline int32 ColorDistance(CPixel32 _c, int _r, int _g, int _b)
{
	// Squared distance without a root, which is enough for comparing. With 8-bit channels it is at
	// most 3 * 255 * 255 = 195075, and alpha plays no part.
	int32 dr = _c.GetR() - _r;
	int32 dg = _c.GetG() - _g;
	int32 db = _c.GetB() - _b;
	return dr * dr + dg * dg + db * db;
}

// A zeroed byte block of _Size bytes; null on failure.
template <class T>
std::unique_ptr<T[]> NewBlock(size_t _Count)
{
	// The trailing parentheses zero the elements. A count of 0 still allocates one element, so
	// null can only mean that memory ran out.
	std::unique_ptr<T[]> sp(new (std::nothrow) T[_Count ? _Count : 1]());
	return sp;
}
} // namespace

// ---------------------------------------------------------------------------------
// OctNode
// ---------------------------------------------------------------------------------
OctNode::OctNode(int _Level, bool _bLeaf)
	: m_Level(uint8(_Level)), m_nChildren(0), m_nPixels(0), m_bLeaf(_bLeaf), m_bReducible(false), m_RedSum(0),
	  m_GreenSum(0), m_BlueSum(0), m_PaletteIndex(0)
{
	for (int i = 0; i < 8; i++)
		m_lpChildren[i] = nullptr;
}

OctNode::~OctNode()
{
	for (int i = 0; i < 8; i++)
	{
		delete m_lpChildren[i];
		m_lpChildren[i] = nullptr;
	}
}

// Leaves m_nChildren alone: InsertColor, ReduceTree and DeleteSubTree adjust the count next to
// each call.
void OctNode::SetChild(OctNode* _pNode, int _iSlot)
{
	if (_iSlot < 0 || _iSlot > 7)
		ThrowError_static("OctNode::SetChild", "Child slot out of range.");
	if (_pNode && m_lpChildren[_iSlot])
		ThrowError_static("OctNode::SetChild", "Octree child already exists.");
	m_lpChildren[_iSlot] = _pNode;
}

CPixel32 OctNode::GetAverage() const
{
	if (!m_nPixels)
		return CPixel32(0, 0, 0, 0);
	// Example: red values 10 and 11 sum to 21, and 21 / 2 + 0.5 truncates to 11.
	fp64 n = fp64(m_nPixels);
	int r = int(fp64(m_RedSum) / n + 0.5);
	int g = int(fp64(m_GreenSum) / n + 0.5);
	int b = int(fp64(m_BlueSum) / n + 0.5);
	return CPixel32(r, g, b, 0);
}

// ---------------------------------------------------------------------------------
// COctreeQuantize
// ---------------------------------------------------------------------------------
COctreeQuantize::COctreeQuantize()
	: m_pRoot(nullptr), m_DepthLimit(8), m_nLeaves(0), m_bBuiltFromImages(false), m_nColors(0), m_LastIndex(0),
	  m_LastRed(-1), m_LastGreen(0), m_LastBlue(0), m_nPaletteColors(0)
{
	for (int i = 0; i < 256; i++)
		m_lPalette[i] = CPixel32(0);
}

COctreeQuantize::~COctreeQuantize()
{
	ClearTree();
}

void COctreeQuantize::ClearTree()
{
	delete m_pRoot;
	m_pRoot = nullptr;
	// The lists hold plain pointers into the tree just deleted, so they must be emptied along with
	// it.
	for (int i = 0; i < 8; i++)
		m_lReducible[i].Clear();
	m_nLeaves = 0;
}

void COctreeQuantize::Begin()
{
	ClearTree();
	// Reductions lowered the limit for the old tree; without this reset the new one would stop
	// short of full colour precision.
	m_DepthLimit = 8;
	m_pRoot = new (std::nothrow) OctNode(0, false);
	if (!m_pRoot)
		ThrowMemError("Begin");
	m_bBuiltFromImages = true;
	ClearCache();
}

// Walks from _pNode towards the colour's leaf, creating missing nodes, and returns the node where
// the colour ends. BuildFromPalette stores an index in that node.
OctNode* COctreeQuantize::InsertColor(OctNode* _pNode, int _r, int _g, int _b)
{
	for (;;)
	{
		// Every node on the path collects the sums, not just the leaf. An inner node that later
		// becomes a leaf therefore already has the average of all colours below it, and ReduceTree
		// need not add up its children.
		_pNode->m_RedSum += uint32(_r);
		_pNode->m_GreenSum += uint32(_g);
		_pNode->m_BlueSum += uint32(_b);
		_pNode->m_nPixels++;
		if (_pNode->m_bLeaf || _pNode->m_Level >= m_DepthLimit)
			return _pNode;

		int Slot = ChildSlot(_pNode->m_Level, _r, _g, _b);
		OctNode* pChild = _pNode->m_lpChildren[Slot];
		if (!pChild)
		{
			bool bLeaf = _pNode->m_Level + 1 >= m_DepthLimit;
			pChild = new (std::nothrow) OctNode(_pNode->m_Level + 1, bLeaf);
			if (!pChild)
				ThrowMemError("InsertColor");
			if (bLeaf)
				m_nLeaves++;
			_pNode->m_nChildren++;
			_pNode->SetChild(pChild, Slot);
			// A node is listed once, when it gets its second child. Folding a node with a single
			// chain below it would remove one leaf and add one, gaining nothing.
			if (_pNode->m_nChildren >= 2 && !_pNode->m_bReducible)
			{
				_pNode->m_bReducible = true;
				m_lReducible[_pNode->m_Level].Add(_pNode);
			}
		}
		_pNode = pChild;
	}
}

void COctreeQuantize::InsertAndReduce(int _r, int _g, int _b)
{
	InsertColor(m_pRoot, _r, _g, _b);
	// One insertion adds at most one leaf, so the count peaks at 257. A listed node has at least
	// two leaves below it and becomes one itself, so a single reduction brings the count back to
	// 256 or less.
	if (m_nLeaves > 256)
		ReduceTree();
}

void COctreeQuantize::ReduceTree()
{
	// Searches from the deepest level upwards, so colours that differ only in their low bits are
	// merged first.
	int Level = int(m_DepthLimit) - 1;
	while (Level >= 0 && m_lReducible[Level].Len() == 0)
		Level--;
	if (Level < 0)
		ThrowError("ReduceTree", "All reduceable lists are empty.");

	// The node nearest to white (smallest r^2 + g^2 + b^2 - 510 (r + g + b)); the
	// earliest-listed node wins ties.
	TList_Linked<OctNode*>& lList = m_lReducible[Level];
	int iBest = 0;
	// Each channel's term falls steadily from 0 at value 0 to -65025 at 255, so the values run
	// from 0 for black to -195075 for white. The first node therefore beats this start value and
	// iBest is a real choice.
	fp64 BestValue = 1000000.0;
	for (int i = 0; i < lList.Len(); i++)
	{
		CPixel32 Avg = lList[i]->GetAverage();
		fp64 r = Avg.GetR(), g = Avg.GetG(), b = Avg.GetB();
		fp64 Value = r * r + g * g + b * b - 510.0 * (r + g + b);
		if (Value < BestValue)
		{
			BestValue = Value;
			iBest = i;
		}
	}
	OctNode* pNode = lList[iBest];
	lList.Del(iBest);
	for (int i = 0; i < 8; i++)
	{
		OctNode* pChild = pNode->m_lpChildren[i];
		if (pChild)
		{
			// The node stays in the tree, so its slot must be emptied before the child is freed;
			// otherwise its destructor would delete the child again.
			pNode->SetChild(nullptr, i);
			pNode->m_nChildren--;
			DeleteSubTree(pChild);
		}
	}
	pNode->m_bLeaf = true;
	pNode->m_bReducible = false;
	m_nLeaves++;
	// The lists deeper than Level are empty, so each node at Level + 1 is a leaf or heads a single
	// chain, and stopping there merges no existing leaves. Example: a reduction at level 6 sets
	// the limit to 7, and later colours end at level 7 at the deepest.
	m_DepthLimit = uint8(Level + 1);
}

void COctreeQuantize::DeleteSubTree(OctNode* _pNode)
{
	if (!_pNode)
		return;
	// Tests the flag and not the depth limit. A node at a lowered limit may lack the flag while
	// the leaf counted in m_nLeaves still lies further down its chain.
	if (_pNode->m_bLeaf)
		m_nLeaves--;
	else
	{
		for (int i = 0; i < 8; i++)
		{
			OctNode* pChild = _pNode->m_lpChildren[i];
			if (pChild)
			{
				_pNode->SetChild(nullptr, i);
				_pNode->m_nChildren--;
				DeleteSubTree(pChild);
			}
		}
	}
	// A listed node never lies below the reduced one (deeper lists are empty when a
	// level is reduced); unlist it anyway so no list can keep a freed node.
	if (_pNode->m_bReducible && _pNode->m_Level < 8)
	{
		TList_Linked<OctNode*>& lList = m_lReducible[_pNode->m_Level];
		for (int i = 0; i < lList.Len(); i++)
			if (lList[i] == _pNode)
			{
				lList.Del(i);
				break;
			}
	}
	delete _pNode;
}

void COctreeQuantize::Include(TPtr<CImage> _spImage)
{
	if (!_spImage)
		ThrowError("Include", "No image to include.");
	if (!m_pRoot)
		ThrowError("Include", "Begin must be called before Include.");

	CImage* pImage = _spImage;
	// Declared outside the branch so that the converted image outlives the block; pImage points at
	// it until the function returns.
	TPtr<CImage> spConverted;
	int Format = pImage->GetFormat();
	if (Format != IMAGE_FORMAT_CLUT8 && Format != IMAGE_FORMAT_RGB24)
	{
		spConverted = new CImage;
		if (!spConverted)
			ThrowMemError("Include");
		try
		{
			spConverted->Create(pImage->GetWidth(), pImage->GetHeight(), IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
			CImage::Convert(pImage, spConverted, IMAGE_CONVERT_RGB);
		}
		catch (CCExceptionMemory&)
		{
			// Memory errors pass through unchanged, while any other CCException is replaced by the
			// conversion message below.
			throw;
		}
		catch (CCException&)
		{
			ThrowError("Include", "Unable to convert source to RGB24.");
		}
		pImage = spConverted;
		Format = pImage->GetFormat();
	}

	if (Format == IMAGE_FORMAT_CLUT8)
	{
		// The palette's 256 entries stand for the image, whether pixels use them or not.
		CPixel32 lColors[256];
		for (int i = 0; i < 256; i++)
			lColors[i] = CPixel32(0);
		TPtr<CImagePalette> spPal = pImage->GetPalette();
		if (spPal)
			spPal->GetPalette(lColors, 0, 256);
		// Each entry counts once, so the averages weigh entries, not pixels. Quantize looks up all
		// 256 entries with the exact MapColor, which needs the unused ones in the tree too.
		// Without a palette object, black is inserted 256 times.
		for (int i = 0; i < 256; i++)
			InsertAndReduce(lColors[i].GetR(), lColors[i].GetG(), lColors[i].GetB());
	}
	else if (Format == IMAGE_FORMAT_RGB24)
	{
		int Width = pImage->GetWidth();
		int Height = pImage->GetHeight();
		if (Width <= 0 || Height <= 0)
			return;
		std::unique_ptr<uint8[]> spRow = NewBlock<uint8>(size_t(Width) * 3);
		if (!spRow)
			ThrowMemError("Include");
		for (int y = 0; y < Height; y++)
		{
			pImage->GetRAWData(CPnt(0, y), Width * 3, spRow.get());
			const uint8* p = spRow.get();
			// RGB-24 pixels lie in memory as blue, green, red, hence the reversed indices.
			for (int x = 0; x < Width; x++, p += 3)
				InsertAndReduce(p[2], p[1], p[0]);
		}
	}
	else
		ThrowError("Include", "Can only quantize 8 or 24-bit images.");
}

void COctreeQuantize::CreatePalette(OctNode* _pNode)
{
	if (!_pNode)
		return;
	// MapColor, MapColor2 and FindBestMatch stop on this same condition. The tests must stay
	// alike, or a lookup could end at a node that was given no index.
	if (_pNode->m_bLeaf || _pNode->m_Level >= m_DepthLimit)
	{
		uint8 Index = m_nColors++;
		_pNode->m_PaletteIndex = Index;
		m_lPalette[Index] = _pNode->GetAverage();
		if (m_nPaletteColors < 256)
			m_nPaletteColors++;
		return;
	}
	// Children are visited in slot order, so indices follow the tree: the half with the top red
	// bit clear comes before the half with it set.
	for (int i = 0; i < 8; i++)
		CreatePalette(_pNode->m_lpChildren[i]);
}

void COctreeQuantize::End()
{
	for (int i = 0; i < 256; i++)
		m_lPalette[i] = CPixel32(0);
	m_nColors = 0;
	m_nPaletteColors = 0;
	// The tree is kept, because Quantize and GetIndex walk it to find the indices. With no tree,
	// or a root that received no colour, the palette stays black and the colour count 0.
	CreatePalette(m_pRoot);
}

// Exact lookup: it raises an error as soon as the colour's path is missing, so it suits colours
// that went through Include. MapColor2 handles arbitrary colours.
uint8 COctreeQuantize::MapColor(OctNode* _pNode, int _r, int _g, int _b)
{
	if (_r == m_LastRed && _g == m_LastGreen && _b == m_LastBlue)
		return m_LastIndex;
	if (!_pNode)
		ThrowError("MapColor", "Color not represented in octree.");
	while (!(_pNode->m_bLeaf || _pNode->m_Level >= m_DepthLimit))
	{
		OctNode* pChild = _pNode->m_lpChildren[ChildSlot(_pNode->m_Level, _r, _g, _b)];
		if (!pChild)
			ThrowError("MapColor", "Color not represented in octree.");
		_pNode = pChild;
	}
	// Stored only after a successful walk, so a lookup that raises leaves the earlier entry
	// intact.
	m_LastRed = _r;
	m_LastGreen = _g;
	m_LastBlue = _b;
	m_LastIndex = _pNode->m_PaletteIndex;
	return m_LastIndex;
}

uint8 COctreeQuantize::MapColor2(OctNode* _pNode, int _r, int _g, int _b)
{
	if (_r == m_LastRed && _g == m_LastGreen && _b == m_LastBlue)
		return m_LastIndex;
	if (!_pNode)
		ThrowError("MapColor2", "Color not represented in octree.");
	uint8 Index;
	for (;;)
	{
		if (_pNode->m_bLeaf || _pNode->m_Level >= m_DepthLimit)
		{
			Index = _pNode->m_PaletteIndex;
			break;
		}
		OctNode* pChild = _pNode->m_lpChildren[ChildSlot(_pNode->m_Level, _r, _g, _b)];
		if (!pChild)
		{
			// Only the subtree reached so far is searched. Example: with just (127, 0, 0) and
			// (255, 0, 0) in the tree, (128, 0, 0) shares its top red bit with 255 and maps there,
			// although 127 is closer.
			Index = FindBestMatch(_pNode, _r, _g, _b);
			break;
		}
		_pNode = pChild;
	}
	m_LastRed = _r;
	m_LastGreen = _g;
	m_LastBlue = _b;
	m_LastIndex = Index;
	return Index;
}

uint8 COctreeQuantize::FindBestMatch(OctNode* _pNode, int _r, int _g, int _b)
{
	if (_pNode->m_bLeaf || _pNode->m_Level >= m_DepthLimit)
		return _pNode->m_PaletteIndex;
	uint8 Best = 0;
	// Above the largest possible distance of 195075, so the first child found is always accepted.
	// The strict comparison below lets the lowest slot win ties.
	int32 BestDist = 500000;
	for (int i = 0; i < 8; i++)
	{
		OctNode* pChild = _pNode->m_lpChildren[i];
		if (!pChild)
			continue;
		uint8 Index = FindBestMatch(pChild, _r, _g, _b);
		int32 Dist = ColorDistance(m_lPalette[Index], _r, _g, _b);
		if (Dist < BestDist)
		{
			BestDist = Dist;
			Best = Index;
		}
	}
	return Best;
}

uint8 COctreeQuantize::GetIndex(CPixel32 _Color)
{
	return MapColor2(m_pRoot, _Color.GetR(), _Color.GetG(), _Color.GetB());
}

void COctreeQuantize::GetIndices(const CPixel32* _pSrc, uint8* _pDst, int _n)
{
	if (_n > 0 && (!_pSrc || !_pDst))
		ThrowError("GetIndices", "NULL buffer.");
	for (int i = 0; i < _n; i++)
		_pDst[i] = GetIndex(_pSrc[i]);
}

TPtr<CImage> COctreeQuantize::Quantize(CImage* _pSrcImage, int _eDither)
{
	if (!_pSrcImage)
		ThrowError("Quantize", "pSrcImage == NULL");
	// The cache may hold an index from before End last numbered the leaves.
	ClearCache();

	// Working source: palette and RGB-24 images as they are, anything else converted.
	CImage* pSrc = _pSrcImage;
	TPtr<CImage> spConverted;
	if (pSrc->GetFormat() != IMAGE_FORMAT_CLUT8 && pSrc->GetFormat() != IMAGE_FORMAT_RGB24)
	{
		spConverted = new CImage;
		if (!spConverted)
			ThrowMemError("Quantize");
		try
		{
			spConverted->Create(pSrc->GetWidth(), pSrc->GetHeight(), IMAGE_FORMAT_RGB24, pSrc->GetMemModel());
			CImage::Convert(pSrc, spConverted, IMAGE_CONVERT_RGB);
		}
		catch (CCExceptionMemory&)
		{
			throw;
		}
		catch (CCException&)
		{
			ThrowError("Quantize", "Unable to convert source to RGB24.");
		}
		pSrc = spConverted;
	}
	int Format = pSrc->GetFormat();
	if (Format != IMAGE_FORMAT_CLUT8 && Format != IMAGE_FORMAT_RGB24)
		ThrowError("Quantize", "Can only quantize 8 or 24-bit images.");

	// Every image this quantiser returns shares the one palette object.
	if (!m_spPalette)
	{
		m_spPalette = new CImagePalette(256);
		if (!m_spPalette)
			ThrowMemError("Quantize");
	}
	// Refills the shared object on each call, so images returned earlier follow the quantiser's
	// current palette as well.
	m_spPalette->SetPalette(m_lPalette, 0, 256);

	int Width = pSrc->GetWidth();
	int Height = pSrc->GetHeight();
	TPtr<CImage> spResult = new CImage;
	if (!spResult)
		ThrowMemError("Quantize");
	spResult->Create(Width, Height, IMAGE_FORMAT_CLUT8, _pSrcImage->GetMemModel(), m_spPalette);
	// The code below, such as the unconditional loading of row 0 for diffusion, relies on at least
	// one row and one column.
	if (Width <= 0 || Height <= 0)
		return spResult;

	// Source palette (for palette sources), read once.
	CPixel32 lSrcColors[256];
	for (int i = 0; i < 256; i++)
		lSrcColors[i] = CPixel32(0);
	if (Format == IMAGE_FORMAT_CLUT8)
	{
		TPtr<CImagePalette> spSrcPal = pSrc->GetPalette();
		if (spSrcPal)
			spSrcPal->GetPalette(lSrcColors, 0, 256);
	}

	// Pixels in one row, not in the image: all buffers below hold single rows.
	size_t nPixels = size_t(Width);
	std::unique_ptr<uint8[]> spIndices = NewBlock<uint8>(nPixels);
	std::unique_ptr<uint8[]> spRow = NewBlock<uint8>(nPixels * 3);
	if (!spIndices || !spRow)
		ThrowMemError("Quantize");

	if (_eDither == 1)
	{
		if (Format == IMAGE_FORMAT_CLUT8)
		{
			uint8 lRemap[256];
			for (int i = 0; i < 256; i++)
			{
				int r = lSrcColors[i].GetR(), g = lSrcColors[i].GetG(), b = lSrcColors[i].GetB();
				// Mapping the 256 entries once replaces a tree walk per pixel with a table read.
				// In a tree built from images, an entry whose path is missing raises an error.
				lRemap[i] = m_bBuiltFromImages ? MapColor(m_pRoot, r, g, b) : MapColor2(m_pRoot, r, g, b);
			}
			for (int y = 0; y < Height; y++)
			{
				pSrc->GetRAWData(CPnt(0, y), Width, spRow.get());
				for (int x = 0; x < Width; x++)
					spIndices[x] = lRemap[spRow[x]];
				spResult->SetRAWData(CPnt(0, y), Width, spIndices.get());
			}
		}
		else
		{
			for (int y = 0; y < Height; y++)
			{
				pSrc->GetRAWData(CPnt(0, y), Width * 3, spRow.get());
				const uint8* p = spRow.get();
				for (int x = 0; x < Width; x++, p += 3)
					spIndices[x] = m_bBuiltFromImages ? MapColor(m_pRoot, p[2], p[1], p[0]) : MapColor2(m_pRoot, p[2], p[1], p[0]);
				spResult->SetRAWData(CPnt(0, y), Width, spIndices.get());
			}
		}
		return spResult;
	}

	// Error diffusion: two rows of blue, green, red floats; 7/16 of the error goes right,
	// 5/16 below, 1/16 below-right, none below-left.
	std::unique_ptr<fp32[]> spCur = NewBlock<fp32>(nPixels * 3);
	std::unique_ptr<fp32[]> spNext = NewBlock<fp32>(nPixels * 3);
	if (!spCur || !spNext)
		ThrowMemError("Quantize");
	// Overwrites the whole target row with source channels in blue, green, red order. spRow is
	// only scratch space here, so the next load may reuse it.
	auto LoadRow = [&](int _y, fp32* _pDst) {
		if (Format == IMAGE_FORMAT_CLUT8)
		{
			pSrc->GetRAWData(CPnt(0, _y), Width, spRow.get());
			for (int x = 0; x < Width; x++)
			{
				CPixel32 c = lSrcColors[spRow[x]];
				_pDst[x * 3 + 0] = fp32(c.GetB());
				_pDst[x * 3 + 1] = fp32(c.GetG());
				_pDst[x * 3 + 2] = fp32(c.GetR());
			}
		}
		else
		{
			pSrc->GetRAWData(CPnt(0, _y), Width * 3, spRow.get());
			for (int i = 0; i < Width * 3; i++)
				_pDst[i] = fp32(spRow[i]);
		}
	};
	LoadRow(0, spCur.get());
	for (int y = 0; y < Height; y++)
	{
		bool bNextRow = y + 1 < Height;
		// Must come before the pixel loop, which adds its errors onto these values; loading later
		// would wipe them out.
		if (bNextRow)
			LoadRow(y + 1, spNext.get());
		fp32* pCur = spCur.get();
		fp32* pNext = spNext.get();
		for (int x = 0; x < Width; x++)
		{
			int lQ[3];
			for (int c = 0; c < 3; c++)
			{
				fp32 v = pCur[x * 3 + c];
				// Clamping serves the lookup only; the error below is taken from the unclamped
				// value. Example: 300 is looked up as 255, and if the palette gives 250 the error
				// is 50, of which 21.875 goes right, 15.625 below and 3.125 below-right.
				fp32 Clamped = (v <= 0.0f) ? 0.0f : ((v > 255.0f) ? 255.0f : v);
				lQ[c] = int(Clamped + 0.5f);
			}
			// Diffused colours need not occur in the tree, so the nearest mapping is used even
			// when the palette was built from images.
			uint8 Index = MapColor2(m_pRoot, lQ[2], lQ[1], lQ[0]);
			spIndices[x] = Index;
			CPixel32 Pal = m_lPalette[Index];
			int lPal[3] = {Pal.GetB(), Pal.GetG(), Pal.GetR()};
			bool bRight = x + 1 < Width;
			for (int c = 0; c < 3; c++)
			{
				fp32 Err = pCur[x * 3 + c] - fp32(lPal[c]);
				if (bRight)
					pCur[(x + 1) * 3 + c] += Err * (7.0f / 16.0f);
				if (bNextRow)
				{
					pNext[x * 3 + c] += Err * (5.0f / 16.0f);
					if (bRight)
						pNext[(x + 1) * 3 + c] += Err * (1.0f / 16.0f);
				}
			}
		}
		spResult->SetRAWData(CPnt(0, y), Width, spIndices.get());
		// The next row, already carrying its share of the error, becomes the current one; the old
		// buffer is overwritten by the next LoadRow.
		spCur.swap(spNext);
	}
	return spResult;
}

void COctreeQuantize::BuildFromPalette(const CPixel32* _pPalette)
{
	if (!_pPalette)
		ThrowError("BuildFromPalette", "NULL palette.");
	// Copy first: the argument may be this quantiser's own palette.
	CPixel32 lColors[256];
	for (int i = 0; i < 256; i++)
		lColors[i] = _pPalette[i];
	Begin();
	// Must follow Begin, which sets the flag to true.
	m_bBuiltFromImages = false;
	for (int i = 0; i < 256; i++)
	{
		m_lPalette[i] = lColors[i];
		// InsertColor is called directly, without reduction: 256 entries make at most 256 leaves,
		// and full depth keeps different colours apart.
		OctNode* pLeaf = InsertColor(m_pRoot, lColors[i].GetR(), lColors[i].GetG(), lColors[i].GetB());
		// Equal colours share a leaf and the last one wins: if entries 3 and 9 match, lookups
		// return 9.
		pLeaf->m_PaletteIndex = uint8(i);
	}
}

void COctreeQuantize::BuildFromPalette(TPtr<CImagePalette> _spPalette)
{
	if (!_spPalette)
		ThrowError("BuildFromPalette", "NULL palette.");
	CPixel32 lColors[256];
	for (int i = 0; i < 256; i++)
		lColors[i] = CPixel32(0);
	_spPalette->GetPalette(lColors, 0, 256);
	BuildFromPalette(lColors);
	// From here on Quantize writes m_lPalette into the caller's own object.
	m_spPalette = _spPalette;
}
