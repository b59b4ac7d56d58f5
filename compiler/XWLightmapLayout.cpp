// The light-map layout of a world (XWLightmapLayout.h): gathering every model's light
// maps into model 0 before the world is written (CXWorld::Light_OptimizeLayout),
// packing them into clusters (Light_MergeLightmaps with CLMAlloc_Fill) and handing
// every model its own light maps back (CXWorld::Light_ScatterLightmaps).
#include "XWLightmapLayout.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "XWWorld.h"

#include <algorithm>
#include <bit>
#include <vector>

// ---------------------------------------------------------------------------------
// Faces lit by light maps
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::Light_ListLightmappedFaces(CLMIList& _lLMI)
{
	// Appends without clearing, so calls for several models build one list. Each entry holds the
	// indices the face has at the time of the call; a face whose light maps move must be listed
	// after the move.
	for (int f = 0; f < m_lFaces.Len(); f++)
	{
		const CBSP_FaceZdk& Face = m_lFaces[f];
		if (Face.m_Flags & XW_BSPFACE_LIGHTMAP)
			_lLMI.Add(CLMI(Face.m_iLightInfo, Face.m_nLightInfo, Face.m_iSurface, this));
	}
	for (int b = 0; b < m_lspSplineBrushes.Len(); b++)
	{
		CSplineBrush& Brush = *m_lspSplineBrushes[b];
		for (int f = 0; f < Brush.m_lFaces.Len(); f++)
		{
			const CSplineBrush_Face& Face = Brush.m_lFaces[f];
			if (Face.m_Flags & SPLINEBRUSH_FACE_LIGHTMAPPED)
				_lLMI.Add(CLMI(Face.m_iLightMapInfo, Face.m_LightMapCount, int32(Face.m_iSurface), this));
		}
	}
}

// ---------------------------------------------------------------------------------
// CLMAlloc_Fill
// ---------------------------------------------------------------------------------
namespace
{
// _pDest = _pSrc shifted towards bit 0 by _Shift bits, over _nWords words (bit x of the
// result is bit x + _Shift of the source), ANDed into _pDest.
void AndShiftedDown(uint64* _pDest, const uint64* _pSrc, int _nWords, int _Shift)
{
	// A shift of 70 is one whole word and 6 bits: word i takes word i + 1 shifted down by 6,
	// topped by the low 6 bits of word i + 2. Words past the end read as zero, so a run leaving
	// the row on the right never counts as free.
	const int WordShift = _Shift >> 6, BitShift = _Shift & 63;
	for (int i = 0; i < _nWords; i++)
	{
		const int j = i + WordShift;
		uint64 v = 0;
		if (j < _nWords)
		{
			v = _pSrc[j] >> BitShift;
			if (BitShift && j + 1 < _nWords)
				v |= _pSrc[j + 1] << (64 - BitShift);
		}
		_pDest[i] &= v;
	}
}

int LowestBit(const uint64* _pWords, int _nWords)
{
	for (int i = 0; i < _nWords; i++)
		if (_pWords[i])
			return 64 * i + std::countr_zero(_pWords[i]);
	return -1;
}

// An exact power stays as it is: 256 gives 256, 257 gives 512. The extent of an empty cluster,
// -10000, gives 1, so the result can be divided by. The limit of 2^30 keeps the shift from
// overflowing.
int32 PowerOfTwoAbove(int32 _v)
{
	int32 p = 1;
	while (p < _v && p < (1 << 30))
		p <<= 1;
	return p;
}

enum
{
	// Half of 65534 is 32767, the largest free-cell count an int16 entry of m_lRowFree can hold.
	XW_LMALLOC_MAXSIZE = 65534,
	XW_LMALLOC_MAXWORDS = (XW_LMALLOC_MAXSIZE / 2 + 63) / 64,
};
} // namespace

CLMAlloc_Fill::CLMAlloc_Fill()
	: m_nRowWords(0), m_nCells(0), m_RunWidth(0), m_Query(0), m_iFirstFreeRow(0), m_UsedTexels(0), m_Size(0),
	  m_MinX(10000), m_MinY(10000), m_MaxX(-10000), m_MaxY(-10000)
{
}

// Leaves m_spCluster, m_iCluster and m_nMerges as they are; Light_MergeLightmaps relies on this
// when it enlarges a cluster that is already in its output list. A size of 0 or 1 gives no cells,
// so no block fits.
void CLMAlloc_Fill::Init(int32, int32, int32 _Size)
{
	if (_Size < 0 || _Size > XW_LMALLOC_MAXSIZE)
		ThrowError("Init", CStr("Invalid cluster size %d (0 to %d).", int(_Size), int(XW_LMALLOC_MAXSIZE)).Str());
	m_Size = _Size;
	m_nCells = _Size / 2;
	m_nRowWords = (m_nCells + 63) / 64;
	m_lUsed.SetLen(m_nCells * m_nRowWords);
	for (int i = 0; i < m_lUsed.Len(); i++)
		m_lUsed[i] = 0;
	m_lRowFree.SetLen(m_nCells);
	for (int i = 0; i < m_nCells; i++)
		m_lRowFree[i] = int16(m_nCells);
	m_lRunFree.SetLen(m_nCells * m_nRowWords);
	m_lRunStamp.SetLen(m_nCells);
	for (int i = 0; i < m_nCells; i++)
		m_lRunStamp[i] = 0;
	m_Query = 0;
	m_RunWidth = 0;
	m_iFirstFreeRow = 0;
	m_UsedTexels = 0;
	m_nBlocks = 0;
	m_lRects.Clear();
	m_MinX = m_MinY = 10000;
	m_MaxX = m_MaxY = -10000;
}

int32 CLMAlloc_Fill::GetUsedTexels() const
{
	return m_UsedTexels;
}

CRct CLMAlloc_Fill::GetBoundRect() const
{
	return CRct(0, 0, PowerOfTwoAbove(m_MaxX), PowerOfTwoAbove(m_MaxY));
}

void CLMAlloc_Fill::GetBlock(int _iBlock, CPnt& _Pos) const
{
	if (_iBlock < 0 || _iBlock >= m_lRects.Len())
		ThrowError("GetBlock", "Invalid block index.");
	_Pos = m_lRects[_iBlock].GetP0();
}

// The columns of row _Row where a block of m_RunWidth cells has all its cells free:
// the row's free bits ANDed with themselves shifted down, doubling the covered run.
const uint64* CLMAlloc_Fill::RunFree(int _Row)
{
	uint64* pRun = &m_lRunFree[_Row * m_nRowWords];
	if (m_lRunStamp[_Row] == m_Query)
		return pRun;
	m_lRunStamp[_Row] = m_Query;
	const uint64* pUsed = &m_lUsed[_Row * m_nRowWords];
	for (int i = 0; i < m_nRowWords; i++)
		pRun[i] = ~pUsed[i];
	// Inverting also sets the bits past the last column. With 150 cells, 22 bits of the third word
	// are real and the other 42 are cleared here; otherwise blocks could land outside the cluster.
	if (m_nCells & 63)
		pRun[m_nRowWords - 1] &= (uint64(1) << (m_nCells & 63)) - 1;
	uint64 lCopy[XW_LMALLOC_MAXWORDS];
	for (int Covered = 1; Covered < m_RunWidth;)
	{
		// For a width of 6, shifts by 1, 2 and 2 take the covered run from 1 to 2, 4 and 6. The
		// last shift is cut to what is missing, as doubling on to 8 would reject gaps of 6 and 7
		// cells.
		const int Shift = std::min(Covered, m_RunWidth - Covered);
		for (int i = 0; i < m_nRowWords; i++)
			lCopy[i] = pRun[i];
		AndShiftedDown(pRun, lCopy, m_nRowWords, Shift);
		Covered += Shift;
	}
	return pRun;
}

// The cells must be free beforehand: the row counts drop by _w whatever the bits held, and
// GetBlockSize skips rows by those counts.
void CLMAlloc_Fill::MarkUsed(int _x, int _y, int _w, int _h)
{
	for (int y = _y; y < _y + _h; y++)
	{
		uint64* pRow = &m_lUsed[y * m_nRowWords];
		for (int x = _x; x < _x + _w;)
		{
			const int iWord = x >> 6, Bit = x & 63;
			const int n = std::min(64 - Bit, _x + _w - x);
			// A whole word needs its own mask, since shifting a 64-bit value by 64 is undefined.
			const uint64 Mask = (n == 64) ? ~uint64(0) : (((uint64(1) << n) - 1) << Bit);
			pRow[iWord] |= Mask;
			x += n;
		}
		m_lRowFree[y] = int16(m_lRowFree[y] - _w);
	}
	// No cell is released before the next Init, so this row only moves down and GetBlockSize can
	// start its search there.
	while (m_iFirstFreeRow < m_nCells && m_lRowFree[m_iFirstFreeRow] == 0)
		m_iFirstFreeRow++;
}

int CLMAlloc_Fill::GetBlockSize(int _Width, int _Height, CRct& _Rect)
{
	if (_Width <= 0 || _Height <= 0)
		ThrowError("GetBlockSize", CStr("Zero size block. (Was %dx%d)", _Width, _Height).Str());
	// Cells of two texels; a block as large as the cluster fits an empty one.
	const int64 w = (int64(_Width) + 1) / 2, h = (int64(_Height) + 1) / 2;
	if (w > m_nCells || h > m_nCells)
		return -1;
	const int cw = int(w), ch = int(h);
	// A new number makes the rows cached by RunFree stale, as the width and the occupancy may have
	// changed. When the counter wraps to 0 the stamps are cleared and counting restarts at 1,
	// since old stamps could otherwise match again.
	m_Query++;
	if (!m_Query)
	{
		for (int i = 0; i < m_nCells; i++)
			m_lRunStamp[i] = 0;
		m_Query = 1;
	}
	m_RunWidth = cw;

	uint64 lAcc[XW_LMALLOC_MAXWORDS];
	for (int y = m_iFirstFreeRow; y <= m_nCells - ch;)
	{
		// A row of the window with fewer free cells than the block is wide: no position
		// of the block in this row or the rows above it up to that one.
		int iShort = -1;
		// Going from the last row back finds the short row furthest down, which gives the longest
		// jump: with y = 0, ch = 4 and rows 1 and 2 short, the search resumes at y = 3.
		for (int r = y + ch - 1; r >= y; r--)
			if (m_lRowFree[r] < cw)
			{
				iShort = r;
				break;
			}
		if (iShort >= 0)
		{
			y = iShort + 1;
			continue;
		}
		const uint64* pRun = RunFree(y);
		for (int i = 0; i < m_nRowWords; i++)
			lAcc[i] = pRun[i];
		// iEmpty is a row without any run of the width, or y when the rows have runs but share no
		// column. For a width of 4, cells 0-5 free in one row and 3-9 in the next allow starts 0-2
		// and 3-6, which do not meet.
		int iEmpty = LowestBit(lAcc, m_nRowWords) < 0 ? y : -1;
		for (int r = y + 1; r < y + ch && iEmpty < 0; r++)
		{
			const uint64* pRow = RunFree(r);
			bool bAny = false, bRowAny = false;
			for (int i = 0; i < m_nRowWords; i++)
			{
				lAcc[i] &= pRow[i];
				bAny |= lAcc[i] != 0;
				bRowAny |= pRow[i] != 0;
			}
			if (!bRowAny)
				iEmpty = r;
			else if (!bAny)
				iEmpty = y;
		}
		if (iEmpty >= 0)
		{
			// A row with no room at all rules out every window holding it.
			const uint64* pRow = RunFree(iEmpty);
			// Asking the row again tells the two cases apart. When it does have runs, only the top
			// row can be dropped, as the window one row lower may still fit.
			y = (LowestBit(pRow, m_nRowWords) < 0) ? iEmpty + 1 : y + 1;
			continue;
		}
		const int x = LowestBit(lAcc, m_nRowWords);
		MarkUsed(x, y, cw, ch);
		// The rectangle keeps the real size while the cells and m_UsedTexels count the rounded
		// one: 33 x 16 texels at cell column 5 span x from 10 to 43 and add 4 * 17 * 8 = 544
		// texels.
		const int tx = 2 * x, ty = 2 * y;
		_Rect = CRct(tx, ty, tx + _Width, ty + _Height);
		m_MinX = std::min(m_MinX, tx);
		m_MinY = std::min(m_MinY, ty);
		m_MaxX = std::max(m_MaxX, tx + _Width);
		m_MaxY = std::max(m_MaxY, ty + _Height);
		m_UsedTexels += 4 * cw * ch;
		m_nBlocks++;
		return 0;
	}
	return -1;
}

// ---------------------------------------------------------------------------------
// Light_MergeLightmaps
// ---------------------------------------------------------------------------------
namespace
{
uint8 Byte(int _Value, const char* _pWhat, int _iInfo)
{
	if (_Value < 0 || _Value > 0xFF)
		ThrowError_static("Light_MergeLightmaps",
			CStr("Light-map info %d: %s %d does not fit its byte (0 to 255).", _iInfo, _pWhat, _Value).Str());
	return uint8(_Value);
}

// The cluster's final size (the power-of-two box of what was placed, no more than 8:1)
// and its log line.
void FinishCluster(CLMAlloc_Fill& _Alloc)
{
	const CRct Bound = _Alloc.GetBoundRect();
	int32 W = Bound.GetWidth(), H = Bound.GetHeight();
	// Both sides are powers of two and at least 1. A box of 512 x 16 is 32:1, so H grows to 64;
	// the blocks keep their places.
	if (W / H > 8)
		H = W / 8;
	if (H / W > 8)
		W = H / 8;
	_Alloc.m_spCluster->m_Width = W;
	_Alloc.m_spCluster->m_Height = H;
	LogToSystemLog(CStr("Cluster:  %dx%d, %d lightmaps from %d structure-leaves, %.2f%% texture usage", int(W), int(H),
		int(_Alloc.m_nBlocks), int(_Alloc.m_nMerges), 100.0 * fp64(_Alloc.GetUsedTexels()) / (fp64(W) * fp64(H))));
}

void OpenCluster(CLMAlloc_Fill& _Alloc, int32 _Size, TList_Vector<TPtr<CXW_LMCluster>>& _lspClusters)
{
	_Alloc.Init(0, 1, _Size);
	TPtr<CXW_LMCluster> spCluster = new CXW_LMCluster;
	if (!spCluster)
		ThrowMemError_static("Light_MergeLightmaps");
	spCluster->m_Width = _Size;
	spCluster->m_Height = _Size;
	_Alloc.m_spCluster = spCluster;
	_Alloc.m_iCluster = _lspClusters.Add(spCluster);
}
} // namespace

TList_Vector<TPtr<CXW_LMCluster>> Light_MergeLightmaps(CLMIList& _lLMI, TPtr<CLMAlloc_Fill> _spAlloc, int32 _ClusterSize)
{
	TList_Vector<TPtr<CXW_LMCluster>> lspClusters;
	std::vector<CLMI> lPending(_lLMI.GetBasePtr(), _lLMI.GetBasePtr() + _lLMI.Len());
	_lLMI.Clear();
	std::stable_sort(lPending.begin(), lPending.end());

	TPtr<CLMAlloc_Fill> spAlloc = _spAlloc ? _spAlloc : TPtr<CLMAlloc_Fill>(new CLMAlloc_Fill);
	if (!spAlloc)
		ThrowMemError_static("Light_MergeLightmaps");
	OpenCluster(*spAlloc, _ClusterSize, lspClusters);

	size_t iFirst = 0;
	while (iFirst < lPending.size())
	{
		// Each pass fills one cluster. i stops at the first face without room, even if a later,
		// smaller one would fit, and the next pass starts with that face. An empty cluster takes
		// it, is enlarged or raises, so the loop ends.
		size_t i = iFirst;
		for (; i < lPending.size(); i++)
		{
			const CLMI& LMI = lPending[i];
			CXR_BSP_Model* pModel = LMI.m_pModel;
			// The null test comes first because the later terms read the model's lists; the 64-bit
			// sums keep a huge index from wrapping below the limit.
			if (!pModel || LMI.m_iLMI < 0 || LMI.m_nLMI < 1 || int64(LMI.m_iLMI) + LMI.m_nLMI > pModel->m_lLightMapInfo.Len() ||
				int64(LMI.m_iLMI) + LMI.m_nLMI > pModel->m_lspLightMaps.Len() || !pModel->m_lspLightMaps[LMI.m_iLMI])
				ThrowError_static("Light_MergeLightmaps",
					CStr("A lit face names light maps %d+%d of %d.", int(LMI.m_iLMI), int(LMI.m_nLMI),
						pModel ? pModel->m_lLightMapInfo.Len() : 0).Str());
			if (LMI.m_iLMI > 0xFFFF || LMI.m_nLMI > 0xFF)
				ThrowError_static("Light_MergeLightmaps",
					CStr("Light maps %d+%d do not fit a cluster element (info index 0 to 65535, count 1 to 255).",
						int(LMI.m_iLMI), int(LMI.m_nLMI)).Str());
			CImage& Image = *pModel->m_lspLightMaps[LMI.m_iLMI];
			const int w = Image.GetWidth(), h = Image.GetHeight();
			CRct Rect;
			if (spAlloc->GetBlockSize(w, h, Rect) < 0)
			{
				if (spAlloc->m_nBlocks)
					break;
				// Larger than an empty cluster: it gets a cluster of its own size.
				const int32 Own = int32(std::max((int64(w) + 1) & ~int64(1), (int64(h) + 1) & ~int64(1)));
				// With a cluster size of 256, a 300 x 41 light map gives Own = max(300, 42) = 300.
				// The cluster keeps its index, and later faces can still fill the space left.
				spAlloc->Init(0, 1, Own);
				spAlloc->m_spCluster->m_Width = Own;
				spAlloc->m_spCluster->m_Height = Own;
				if (spAlloc->GetBlockSize(w, h, Rect) < 0)
					ThrowError_static("Light_MergeLightmaps", (CStr("No cluster takes the light map ") + Image.IDString()).Str());
			}
			MRTC_IncProgress();
			CBSP_LightMapInfo& Info = pModel->m_lLightMapInfo[LMI.m_iLMI];
			// The five values are checked before the first is stored, so a raise leaves the info
			// untouched. Positions are even, so halving them loses nothing.
			const uint8 PosX = Byte(Rect.x0 / 2, "halved x", LMI.m_iLMI);
			const uint8 PosY = Byte(Rect.y0 / 2, "halved y", LMI.m_iLMI);
			const uint8 Cluster = Byte(spAlloc->m_iCluster, "cluster", LMI.m_iLMI);
			const uint8 HalfW = Byte(w / 2, "halved width", LMI.m_iLMI);
			const uint8 HalfH = Byte(h / 2, "halved height", LMI.m_iLMI);
			Info.m_PosX = PosX;
			Info.m_PosY = PosY;
			Info.m_iCluster = Cluster;
			Info.m_lCarried[0] = HalfW;
			Info.m_lCarried[1] = HalfH;
			spAlloc->m_spCluster->m_lElements.Add(CXW_LMCElement(uint16(LMI.m_iLMI), uint8(LMI.m_nLMI)));
		}
		if (i == lPending.size())
			break;
		// The cluster is full: the faces left go on in a new one, in the same order.
		FinishCluster(*spAlloc);
		spAlloc = new CLMAlloc_Fill;
		if (!spAlloc)
			ThrowMemError_static("Light_MergeLightmaps");
		OpenCluster(*spAlloc, _ClusterSize, lspClusters);
		iFirst = i;
	}
	spAlloc->m_nMerges++;
	FinishCluster(*spAlloc);
	return lspClusters;
}

// ---------------------------------------------------------------------------------
// Gather and scatter
// ---------------------------------------------------------------------------------
namespace
{
// Appends the _n infos and images from _iFirst of the kept lists to the model's lists;
// answers where they begin. _pWhat names the face for the message.
int AppendLightMaps(CXR_BSP_Model& _Dest, const TList_Vector<CBSP_LightMapInfo>& _lInfo,
	const TList_Vector<TPtr<CImage>>& _lspImages, int _iFirst, int _n, const CStr& _What)
{
	// An empty image list is accepted: then only the infos move. A filled one must cover the same
	// range, since infos and images are paired by index.
	if (_iFirst < 0 || _n < 0 || int64(_iFirst) + _n > _lInfo.Len() ||
		(_lspImages.Len() && int64(_iFirst) + _n > _lspImages.Len()))
		ThrowError_static("CXWorld::Light_OptimizeLayout",
			CStr("%s names light-map infos %d+%d of %d.", _What.Str(), _iFirst, _n, _lInfo.Len()).Str());
	const int L = _Dest.m_lLightMapInfo.Len();
	// The last index given out is L + _n - 1: with L = 65530, six infos still fit and end at
	// 65535, while seven raise.
	if (int64(L) + _n > 0xFFFF + 1)
		ThrowError_static("CXWorld::Light_OptimizeLayout",
			CStr("%s: light-map info %d does not fit a face record (0 to 65535).", _What.Str(), L).Str());
	for (int k = 0; k < _n; k++)
	{
		_Dest.m_lLightMapInfo.Add(_lInfo[_iFirst + k]);
		if (_lspImages.Len())
			_Dest.m_lspLightMaps.Add(_lspImages[_iFirst + k]);
	}
	return L;
}

// Every lit face (polygons, then spline faces) of _Model takes its light maps from the
// lists into _Dest; the face's first index then points into _Dest.
void MoveLitFaces(CXR_BSP_Model& _Model, int _iModel, CXR_BSP_Model& _Dest, const TList_Vector<CBSP_LightMapInfo>& _lInfo,
	const TList_Vector<TPtr<CImage>>& _lspImages)
{
	for (int f = 0; f < _Model.m_lFaces.Len(); f++)
	{
		CBSP_FaceZdk& Face = _Model.m_lFaces[f];
		if (!(Face.m_Flags & XW_BSPFACE_LIGHTMAP))
			continue;
		const int L = AppendLightMaps(_Dest, _lInfo, _lspImages, Face.m_iLightInfo, Face.m_nLightInfo,
			CStr("Face %d of model %d", f, _iModel));
		Face.SetLightInfo(L, Face.m_nLightInfo);
	}
	for (int b = 0; b < _Model.m_lspSplineBrushes.Len(); b++)
	{
		CSplineBrush& Brush = *_Model.m_lspSplineBrushes[b];
		for (int f = 0; f < Brush.m_lFaces.Len(); f++)
		{
			CSplineBrush_Face& Face = Brush.m_lFaces[f];
			if (!(Face.m_Flags & SPLINEBRUSH_FACE_LIGHTMAPPED))
				continue;
			Face.m_iLightMapInfo = uint16(AppendLightMaps(_Dest, _lInfo, _lspImages, Face.m_iLightMapInfo,
				Face.m_LightMapCount, CStr("Face %d of spline brush %d of model %d", f, b, _iModel)));
		}
	}
}
} // namespace

void CXWorld::Light_OptimizeLayout()
{
	if (!m_lspModels.Len())
		return;
	LogToSystemLog("Optimizing lightmap layout...");
	CXR_BSP_Model& World = *m_lspModels[0];
	CLMIList lLMI;
	lLMI.SetGrow(4096);
	// Model 0 is listed before anything is appended; appends go to the end, so its indices stay
	// valid. Its faces also stay first within a surface after the stable sort.
	World.Light_ListLightmappedFaces(lLMI);

	for (int m = 1; m < m_lspModels.Len(); m++)
	{
		CXR_BSP_Model& Model = *m_lspModels[m];
		// The copies share the lists' data; the model gets new, empty lists.
		const TList_Vector<CBSP_LightMapInfo> lInfo = Model.m_lLightMapInfo;
		const TList_Vector<TPtr<CImage>> lspImages = Model.m_lspLightMaps;
		// The order matters: moving rewrites the face indices, listing records the new ones, and
		// only then are the model's lists dropped. The empty info list later tells
		// Light_ScatterLightmaps to serve this model.
		MoveLitFaces(Model, m, World, lInfo, lspImages);
		Model.Light_ListLightmappedFaces(lLMI);
		Model.m_lLightMapInfo.Init();
		Model.m_lspLightMaps.Init();
	}

	// The entries from other models still name those models, whose lists are now empty, while
	// their indices point into model 0; without this Light_MergeLightmaps would raise for them.
	for (int i = 0; i < lLMI.Len(); i++)
		lLMI[i].m_pModel = &World;
	World.m_lspLMClusters.Clear();
	MRTC_InitProgressCount(lLMI.Len());
	if (lLMI.Len())
	{
		// In a cluster of 512 the last even position, 510, halves to 255, which just fits the
		// position byte of an info.
		const int32 ClusterSize = (m_Flags & XW_WORLDFLAGS_GAMECUBE) ? 256 : 512;
		World.m_lspLMClusters = Light_MergeLightmaps(lLMI, nullptr, ClusterSize);
	}
}

void CXWorld::Light_ScatterLightmaps()
{
	if (!m_lspModels.Len())
		return;
	CXR_BSP_Model& World = *m_lspModels[0];
	const TList_Vector<CBSP_LightMapInfo> lInfo = World.m_lLightMapInfo;
	const TList_Vector<TPtr<CImage>> lspImages = World.m_lspLightMaps;
	// New lists: the kept ones share the old ones' data, which emptying would clear.
	World.m_lLightMapInfo.Init();
	World.m_lspLightMaps.Init();
	for (int m = 0; m < m_lspModels.Len(); m++)
	{
		CXR_BSP_Model& Model = *m_lspModels[m];
		// Model 0 passes this test because its list was emptied above, and it is refilled from the
		// kept copies. A model that has infos of its own is left as it is.
		if (!Model.m_lLightMapInfo.Len())
			MoveLitFaces(Model, m, Model, lInfo, lspImages);
	}
}

void CXWorld::Light_CheckScatter(const TList_Vector<TPtr<CXR_BSP_Model>>& _lspModels)
{
	if (!_lspModels.Len())
		return;
	const CXR_BSP_Model& World = *_lspModels[0];
	const int nInfo = World.m_lLightMapInfo.Len();
	for (int m = 0; m < _lspModels.Len(); m++)
	{
		const CXR_BSP_Model& Model = *_lspModels[m];
		// Makes the same choice as Light_ScatterLightmaps: model 0 and the models without infos
		// index model 0's list. Called before it, this finds a bad range while the lists are still
		// whole; AppendLightMaps would raise only after model 0 was emptied.
		if (m && Model.m_lLightMapInfo.Len())
			continue;
		for (int f = 0; f < Model.m_lFaces.Len(); f++)
		{
			const CBSP_FaceZdk& Face = Model.m_lFaces[f];
			// A range may end exactly at the end of the list: with 10 infos, 8+2 passes and 8+3
			// raises.
			if ((Face.m_Flags & XW_BSPFACE_LIGHTMAP) && int(Face.m_iLightInfo) + Face.m_nLightInfo > nInfo)
				ThrowError_static("CXWorld::Read", CStr("Invalid FACES entry. (model %d face %d: light-map infos %d+%d, %d infos in model 0)",
					m, f, int(Face.m_iLightInfo), int(Face.m_nLightInfo), nInfo).Str());
		}
		for (int b = 0; b < Model.m_lspSplineBrushes.Len(); b++)
		{
			const CSplineBrush& Brush = *Model.m_lspSplineBrushes[b];
			for (int f = 0; f < Brush.m_lFaces.Len(); f++)
			{
				const CSplineBrush_Face& Face = Brush.m_lFaces[f];
				if ((Face.m_Flags & SPLINEBRUSH_FACE_LIGHTMAPPED) && int(Face.m_iLightMapInfo) + Face.m_LightMapCount > nInfo)
					ThrowError_static("CXWorld::Read", CStr("Invalid SPLINEBRUSH entry. (model %d brush %d face %d: light-map infos %d+%d, %d infos in model 0)",
						m, b, f, int(Face.m_iLightMapInfo), int(Face.m_LightMapCount), nInfo).Str());
			}
		}
	}
}
