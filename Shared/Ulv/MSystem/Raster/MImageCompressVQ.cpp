// Vector-quantisation compression of images, for hardware that decodes VQ textures.
//
// Compressed block: a 4096-byte codebook area followed by one index byte per vector
// of four pixels. After the palette step the codebook area holds, per codebook pixel,
// the index of a palette colour (bytes 0..1023), then the 256 palette colours as
// stored CPixel32 words (bytes 1024..2047); bytes 2048..4095 keep the colour codebook's
// second half. The engine itself never decodes the data.
#include "Raster/MImageCompressVQ.h"

#include "Raster/MImage.h"
#include "Raster/MImage_Quantize.h"
#include "Raster/MTexture.h"
#include "MDA_MemoryManager.h"
#include "MMisc.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace NImageVQ
{
namespace
{
constexpr int F = VQ_VECTOR_FLOATS;
// Two-means iterations of one split stop when both seeds moved this little.
constexpr fp32 SPLIT_CONVERGED = 0.1f;
// Safety limits: a split or a refinement that keeps lowering its error by tiny
// amounts ends here instead of running on.
constexpr int SPLIT_MAX_ITERATIONS = 256;
constexpr int REFINE_MAX_PASSES = 200;

inline fp32 Dist(const fp32* _pA, const fp32* _pB)
{
	fp32 d = 0;
	for (int c = 0; c < F; c++)
	{
		const fp32 t = _pA[c] - _pB[c];
		d += t * t;
	}
	return d;
}

inline uint8 TruncByte(fp32 _v)
{
	if (!(_v > 0))
		return 0;
	if (_v >= 255)
		return 255;
	return uint8(_v);
}

// One node of the split tree: a range of the shared vector order.
struct CNode
{
	int m_First = 0;
	int m_nVectors = 0;
	fp32 m_Centroid[F] = {};
	fp32 m_Distortion = 0;
	int m_lChild[2] = {-1, -1};
	int m_iLeaf = -1;
};

// Mean and mean squared distance of the vectors of a node's range.
void Measure(CNode& _Node, const fp32* _pVectors, const int* _pOrder)
{
	if (_Node.m_nVectors <= 0)
		return;
	double Sum[F] = {};
	for (int i = 0; i < _Node.m_nVectors; i++)
	{
		const fp32* pV = _pVectors + mint(_pOrder[_Node.m_First + i]) * F;
		for (int c = 0; c < F; c++)
			Sum[c] += pV[c];
	}
	for (int c = 0; c < F; c++)
		_Node.m_Centroid[c] = fp32(Sum[c] / _Node.m_nVectors);
	double Dsum = 0;
	for (int i = 0; i < _Node.m_nVectors; i++)
		Dsum += Dist(_pVectors + mint(_pOrder[_Node.m_First + i]) * F, _Node.m_Centroid);
	_Node.m_Distortion = fp32(Dsum / _Node.m_nVectors);
}

class CSplitTree
{
	const fp32* m_pVectors;
	std::vector<int> m_Order;    // vector numbers; each node owns a contiguous range
	std::vector<uint8> m_Group;  // last split's group per vector number (0 = g, 1 = h)
	std::vector<int> m_Scratch;
	std::vector<CNode> m_Nodes;
	std::vector<int> m_Leaves;   // leaf nodes from left to right

	void Split(int _iNode);

public:
	CSplitTree(const fp32* _pVectors, int _nVectors);
	void Build();
	void WriteCodebook(uint8* _pCodebook) const;
	void WriteIndices(int _nVectors, uint8* _pIndices) const;
};

CSplitTree::CSplitTree(const fp32* _pVectors, int _nVectors)
	: m_pVectors(_pVectors), m_Order(size_t(_nVectors)), m_Group(size_t(_nVectors)), m_Scratch(size_t(_nVectors))
{
	for (int i = 0; i < _nVectors; i++)
		m_Order[size_t(i)] = i;
	m_Nodes.reserve(2 * VQ_ENTRIES);
	CNode Root;
	Root.m_nVectors = _nVectors;
	Measure(Root, m_pVectors, m_Order.data());
	m_Nodes.push_back(Root);
	m_Leaves.push_back(0);
}

void CSplitTree::Split(int _iNode)
{
	const CNode Node = m_Nodes[size_t(_iNode)];
	const int* pRange = m_Order.data() + Node.m_First;
	const int n = Node.m_nVectors;

	// Seeds: the centroid, and a point moved a little towards the vector nearest it.
	fp32 g[F], h[F];
	memcpy(g, Node.m_Centroid, sizeof(g));
	memcpy(h, g, sizeof(h));
	if (n > 0)
	{
		int iNearest = pRange[0];
		fp32 Best = Dist(m_pVectors + mint(iNearest) * F, g);
		for (int i = 1; i < n; i++)
		{
			const fp32 d = Dist(m_pVectors + mint(pRange[i]) * F, g);
			if (d < Best)
			{
				Best = d;
				iNearest = pRange[i];
			}
		}
		const fp32* pN = m_pVectors + mint(iNearest) * F;
		for (int c = 0; c < F; c++)
			h[c] = 0.999f * g[c] + 0.001f * pN[c];
	}

	// Two-means until the seeds settle.
	int nG = 0;
	for (int Iter = 0; Iter < SPLIT_MAX_ITERATIONS; Iter++)
	{
		double SumG[F] = {}, SumH[F] = {};
		nG = 0;
		for (int i = 0; i < n; i++)
		{
			const int v = pRange[i];
			const fp32* pV = m_pVectors + mint(v) * F;
			const bool bH = Dist(pV, h) < Dist(pV, g);
			m_Group[size_t(v)] = bH ? 1 : 0;
			double* pSum = bH ? SumH : SumG;
			for (int c = 0; c < F; c++)
				pSum[c] += pV[c];
			nG += bH ? 0 : 1;
		}
		const int nH = n - nG;
		fp32 Moved = 0;
		for (int c = 0; c < F; c++)
		{
			// A group that ended up empty keeps its seed.
			const fp32 ng = nG ? fp32(SumG[c] / nG) : g[c];
			const fp32 nh = nH ? fp32(SumH[c] / nH) : h[c];
			Moved += (ng - g[c]) * (ng - g[c]) + (nh - h[c]) * (nh - h[c]);
			g[c] = ng;
			h[c] = nh;
		}
		if (Moved <= SPLIT_CONVERGED)
			break;
	}

	// g's group first, each group in its old order.
	int iG = 0, iH = nG;
	for (int i = 0; i < n; i++)
	{
		const int v = pRange[i];
		m_Scratch[size_t(m_Group[size_t(v)] ? iH++ : iG++)] = v;
	}
	memcpy(m_Order.data() + Node.m_First, m_Scratch.data(), sizeof(int) * size_t(n));

	CNode Left, Right;
	Left.m_First = Node.m_First;
	Left.m_nVectors = nG;
	Right.m_First = Node.m_First + nG;
	Right.m_nVectors = n - nG;
	Measure(Left, m_pVectors, m_Order.data());
	Measure(Right, m_pVectors, m_Order.data());
	// An empty child takes its sibling's centroid (it is never descended into).
	if (!Left.m_nVectors)
		memcpy(Left.m_Centroid, Right.m_nVectors ? Right.m_Centroid : g, sizeof(g));
	if (!Right.m_nVectors)
		memcpy(Right.m_Centroid, Left.m_nVectors ? Left.m_Centroid : h, sizeof(h));

	const int iLeft = int(m_Nodes.size());
	m_Nodes.push_back(Left);
	m_Nodes.push_back(Right);
	m_Nodes[size_t(_iNode)].m_lChild[0] = iLeft;
	m_Nodes[size_t(_iNode)].m_lChild[1] = iLeft + 1;
}

void CSplitTree::Build()
{
	for (int s = 0; s < VQ_ENTRIES - 1; s++)
	{
		// The leaf of largest distortion; the leftmost of equal ones.
		size_t iBest = 0;
		for (size_t i = 1; i < m_Leaves.size(); i++)
			if (m_Nodes[size_t(m_Leaves[i])].m_Distortion > m_Nodes[size_t(m_Leaves[iBest])].m_Distortion)
				iBest = i;
		const int iNode = m_Leaves[iBest];
		Split(iNode);
		m_Leaves[iBest] = m_Nodes[size_t(iNode)].m_lChild[1];
		m_Leaves.insert(m_Leaves.begin() + mint(iBest), m_Nodes[size_t(iNode)].m_lChild[0]);
	}
	for (size_t i = 0; i < m_Leaves.size(); i++)
		m_Nodes[size_t(m_Leaves[i])].m_iLeaf = int(i);
}

void CSplitTree::WriteCodebook(uint8* _pCodebook) const
{
	for (size_t k = 0; k < m_Leaves.size(); k++)
	{
		const CNode& Leaf = m_Nodes[size_t(m_Leaves[k])];
		for (int c = 0; c < F; c++)
			_pCodebook[k * F + size_t(c)] = TruncByte(Leaf.m_Centroid[c]);
	}
}

void CSplitTree::WriteIndices(int _nVectors, uint8* _pIndices) const
{
	for (int v = 0; v < _nVectors; v++)
	{
		const fp32* pV = m_pVectors + mint(v) * F;
		int iNode = 0;
		while (m_Nodes[size_t(iNode)].m_lChild[0] >= 0)
		{
			const CNode& L = m_Nodes[size_t(m_Nodes[size_t(iNode)].m_lChild[0])];
			const CNode& R = m_Nodes[size_t(m_Nodes[size_t(iNode)].m_lChild[1])];
			int iNext;
			if (!L.m_nVectors)
				iNext = 1;
			else if (!R.m_nVectors)
				iNext = 0;
			else
				iNext = (Dist(pV, L.m_Centroid) <= Dist(pV, R.m_Centroid)) ? 0 : 1;
			iNode = m_Nodes[size_t(iNode)].m_lChild[iNext];
		}
		_pIndices[v] = uint8(m_Nodes[size_t(iNode)].m_iLeaf);
	}
}

void Perturb(fp32* _pEntry)
{
	for (int c = 0; c < F; c++)
	{
		fp32 v = _pEntry[c] + (fp32(MRTC_Rand()) / 32767.0f - 0.5f);
		_pEntry[c] = (v < 0) ? 0 : (v > 255 ? 255 : v);
	}
}

// Blue, green and red of the four pixels of an entry after truncation, packed.
struct CColorKey
{
	uint8 m_lBytes[12];
	explicit CColorKey(const fp32* _pEntry)
	{
		for (int p = 0; p < 4; p++)
			for (int c = 0; c < 3; c++)
				m_lBytes[p * 3 + c] = TruncByte(_pEntry[p * 4 + c]);
	}
	bool operator==(const CColorKey& _Other) const { return memcmp(m_lBytes, _Other.m_lBytes, sizeof(m_lBytes)) == 0; }
};
} // namespace

void GetVectorPixel(int _Width, int _iVector, int _iPixel, int& _x, int& _y)
{
	const int HalfW = _Width / 2;
	const int i = _iVector / HalfW;
	const int j = _iVector % HalfW;
	const int X0 = 16 * (j / 8);
	const int Y0 = 4 * (i / 2);
	const int r = i % 2;
	const int a = (j % 8) ^ (((i % 4) >= 2) ? 4 : 0);
	const int b = a ^ 4;
	switch (_iPixel)
	{
	case 0: _x = X0 + a; _y = Y0 + r; break;
	case 1: _x = X0 + b; _y = Y0 + 2 + r; break;
	case 2: _x = X0 + a + 8; _y = Y0 + r; break;
	default: _x = X0 + b + 8; _y = Y0 + 2 + r; break;
	}
}

void GatherVectors(const uint8* _pMem, int _Modulo, int _Width, int _Height, int _BytesPerPixel, bool _bOpaque,
	std::vector<fp32>& _Vectors)
{
	const int nVectors = _Width * _Height / 4;
	_Vectors.resize(size_t(nVectors) * F);
	for (int v = 0; v < nVectors; v++)
		for (int p = 0; p < 4; p++)
		{
			int x, y;
			GetVectorPixel(_Width, v, p, x, y);
			const uint8* pPixel = _pMem + mint(y) * _Modulo + mint(x) * _BytesPerPixel;
			fp32* pOut = &_Vectors[size_t(v) * F + size_t(p) * 4];
			pOut[0] = pPixel[0];
			pOut[1] = pPixel[1];
			pOut[2] = pPixel[2];
			pOut[3] = (_BytesPerPixel == 4 && !_bOpaque) ? fp32(pPixel[3]) : 255.0f;
		}
}

void BuildCodebook(const fp32* _pVectors, int _nVectors, uint8* _pCodebook, uint8* _pIndices)
{
	CSplitTree Tree(_pVectors, _nVectors);
	Tree.Build();
	Tree.WriteCodebook(_pCodebook);
	Tree.WriteIndices(_nVectors, _pIndices);
}

int RefineCodebook(const fp32* _pVectors, int _nVectors, uint8* _pCodebook, uint8* _pIndices)
{
	std::vector<fp32> Entries(size_t(VQ_ENTRIES) * F);
	std::vector<double> Sums(size_t(VQ_ENTRIES) * F);
	int lCount[VQ_ENTRIES];
	fp32 lError[VQ_ENTRIES];
	// Channel sums of the vectors (fixed) and of the entries (per pass, with their order).
	std::vector<double> lVectorSum(static_cast<size_t>(_nVectors));
	for (int v = 0; v < _nVectors; v++)
	{
		double Sum = 0;
		for (int c = 0; c < F; c++)
			Sum += _pVectors[size_t(v) * F + size_t(c)];
		lVectorSum[size_t(v)] = Sum;
	}
	double lEntrySum[VQ_ENTRIES];
	double lSortedSum[VQ_ENTRIES];
	int lOrder[VQ_ENTRIES];
	double Previous = 1000000000.0;
	int nPasses = 0;
	while (nPasses < REFINE_MAX_PASSES)
	{
		nPasses++;
		for (int i = 0; i < VQ_ENTRIES * F; i++)
			Entries[size_t(i)] = _pCodebook[i];
		std::fill(Sums.begin(), Sums.end(), 0.0);
		for (int k = 0; k < VQ_ENTRIES; k++)
		{
			lCount[k] = 0;
			lError[k] = 0;
		}

		// Full search, in effect: the entries are ordered by the sum of their channels,
		// and since 16 x distance >= (sum difference)^2, the search walks out from the
		// vector's own sum and stops on each side where no entry can come near the best
		// distance (with a margin for rounding). It starts from the entry the vector had,
		// and partial sums end an entry as soon as it cannot win. The answer is that of
		// the full search: the nearest entry, the lowest number winning ties.
		for (int k = 0; k < VQ_ENTRIES; k++)
		{
			double Sum = 0;
			for (int c = 0; c < F; c++)
				Sum += Entries[size_t(k) * F + size_t(c)];
			lEntrySum[k] = Sum;
			lOrder[k] = k;
		}
		std::sort(lOrder, lOrder + VQ_ENTRIES, [&](int _a, int _b) {
			return lEntrySum[_a] < lEntrySum[_b] || (lEntrySum[_a] == lEntrySum[_b] && _a < _b);
		});
		for (int j = 0; j < VQ_ENTRIES; j++)
			lSortedSum[j] = lEntrySum[lOrder[j]];

		double Total = 0;
		for (int v = 0; v < _nVectors; v++)
		{
			const fp32* pV = _pVectors + mint(v) * F;
			int iBest = _pIndices[v];
			fp32 Best = Dist(pV, Entries.data() + mint(iBest) * F);
			auto Try = [&](int _k) {
				if (_k == iBest)
					return;
				const fp32* pE = Entries.data() + mint(_k) * F;
				fp32 d = 0;
				for (int c = 0; c < F; c++)
				{
					const fp32 t = pV[c] - pE[c];
					d += t * t;
					if (d > Best || (d == Best && _k > iBest))
						return;
				}
				if (d < Best || _k < iBest)
				{
					Best = d;
					iBest = _k;
				}
			};
			auto Beyond = [&](int _j) {
				const double Diff = lSortedSum[_j] - lVectorSum[size_t(v)];
				return Diff * Diff > 16.0 * (double(Best) * (1.0 + 1e-4) + 1e-2);
			};
			const int j0 = int(std::lower_bound(lSortedSum, lSortedSum + VQ_ENTRIES, lVectorSum[size_t(v)]) - lSortedSum);
			for (int j = j0; j < VQ_ENTRIES && !Beyond(j); j++)
				Try(lOrder[j]);
			for (int j = j0 - 1; j >= 0 && !Beyond(j); j--)
				Try(lOrder[j]);
			_pIndices[v] = uint8(iBest);
			double* pSum = Sums.data() + mint(iBest) * F;
			for (int c = 0; c < F; c++)
				pSum[c] += pV[c];
			lCount[iBest]++;
			lError[iBest] = Best;
			Total += Best;
		}

		// New entries: means; an unused entry restarts near the worst one.
		for (int k = 0; k < VQ_ENTRIES; k++)
		{
			fp32* pE = Entries.data() + mint(k) * F;
			if (lCount[k])
			{
				for (int c = 0; c < F; c++)
					pE[c] = fp32(Sums[size_t(k) * F + size_t(c)] / lCount[k]);
				continue;
			}
			int iWorst = 0;
			for (int m = 1; m < VQ_ENTRIES; m++)
				if (lError[m] > lError[iWorst])
					iWorst = m;
			memcpy(pE, Entries.data() + mint(iWorst) * F, sizeof(fp32) * F);
			Perturb(pE);
			lError[iWorst] = std::sqrt(lError[iWorst]);
		}
		// Entries whose colours became equal are moved apart.
		std::vector<CColorKey> lKeys;
		lKeys.reserve(VQ_ENTRIES);
		for (int k = 0; k < VQ_ENTRIES; k++)
			lKeys.emplace_back(Entries.data() + mint(k) * F);
		for (int i = 0; i < VQ_ENTRIES; i++)
			for (int j = i + 1; j < VQ_ENTRIES; j++)
				if (lKeys[size_t(i)] == lKeys[size_t(j)])
				{
					Perturb(Entries.data() + mint(j) * F);
					lKeys[size_t(j)] = CColorKey(Entries.data() + mint(j) * F);
				}
		for (int i = 0; i < VQ_ENTRIES * F; i++)
			_pCodebook[i] = TruncByte(Entries[size_t(i)]);

		if (Total + 0.0001 > Previous)
			break;
		Previous = Total;
	}
	return nPasses;
}

void NearestColors(const uint8* _pColors, int _n, const uint8* _pPalette, uint8* _pResult)
{
	for (int i = 0; i < _n; i++)
	{
		const uint8* pC = _pColors + mint(i) * 4;
		int iBest = 0;
		int Best = 0x7FFFFFFF;
		for (int k = 0; k < 256; k++)
		{
			const uint8* pP = _pPalette + k * 4;
			int d = 0;
			for (int c = 0; c < 4; c++)
				d += (int(pC[c]) - int(pP[c])) * (int(pC[c]) - int(pP[c]));
			if (d < Best)
			{
				Best = d;
				iBest = k;
			}
		}
		_pResult[i] = uint8(iBest);
	}
}
} // namespace NImageVQ

using namespace NImageVQ;

namespace
{
// Palette colours as the bytes of stored CPixel32 words: blue, green, red, alpha.
void PaletteBytes(const CImagePalette* _pPalette, uint8* _pBytes)
{
	const CPixel32* pPal = _pPalette->GetPalettePtr();
	for (int k = 0; k < 256; k++)
	{
		_pBytes[k * 4 + 0] = uint8(pPal[k].GetB());
		_pBytes[k * 4 + 1] = uint8(pPal[k].GetG());
		_pBytes[k * 4 + 2] = uint8(pPal[k].GetR());
		_pBytes[k * 4 + 3] = uint8(pPal[k].GetA());
	}
}
} // namespace

void CImage::Decompress_VQ(CImage*)
{
	ThrowError("Decompress_VQ", "Decompression of VQ textures not permitted other than by hardware!!.");
}

void CImage::RemapFromClut(spCImagePalette _spPalette, CImage* _pDest)
{
	if (!_spPalette)
		ThrowError("RemapFromClut", "NULL palette.");
	spCImage spRGBA = Convert(IMAGE_FORMAT_RGBA32, IMAGE_CONVERT_RGBA);
	_pDest->Create(m_Width, m_Height, IMAGE_FORMAT_CLUT8, m_Memmodel, _spPalette);
	uint8 lPalette[1024];
	PaletteBytes(_spPalette, lPalette);
	const uint8* pSrc = (const uint8*)spRGBA->Lock();
	uint8* pDst = (uint8*)_pDest->Lock();
	if (pSrc && pDst)
		for (int y = 0; y < m_Height; y++)
			NearestColors(pSrc + mint(y) * spRGBA->GetModulo(), m_Width, lPalette, pDst + mint(y) * _pDest->GetModulo());
	_pDest->Unlock();
	spRGBA->Unlock();
}

void CImage::ClutVQ(const uint8* _pPalette)
{
	if (!(m_Memmodel & IMAGE_MEM_COMPRESSED) || !(m_Memmodel & IMAGE_MEM_COMPRESSTYPE_VQ) || m_AllocSize < VQ_CODEBOOK_BYTES)
		ThrowError("ClutVQ", "Image is not a VQ-compressed image.");
	uint8* pData = (uint8*)LockCompressed();
	if (!pData)
		ThrowError("ClutVQ", "Failed to lock texture!");
	uint8 lCodebook[1024 * 4];
	memcpy(lCodebook, pData, sizeof(lCodebook));
	NearestColors(lCodebook, 1024, _pPalette, pData);
	memcpy(pData + 1024, _pPalette, 1024);
	Unlock();
}

void CImage::ClutVQ(CTexture* _pTexture)
{
	if (!(m_Memmodel & IMAGE_MEM_COMPRESSED) || !(m_Memmodel & IMAGE_MEM_COMPRESSTYPE_VQ) || m_AllocSize < VQ_CODEBOOK_BYTES)
		return;
	const uint8* pData = (const uint8*)LockCompressed();
	if (!pData)
		ThrowError("ClutVQ", "Failed to lock texture!");
	// The first pixel of every codebook entry.
	CPixel32 lColors[256];
	for (int k = 0; k < 256; k++)
	{
		const uint8* p = pData + k * VQ_VECTOR_FLOATS;
		lColors[k] = CPixel32(p[2], p[1], p[0], p[3]);
	}
	Unlock();
	spCImagePalette spPalette = new CImagePalette(256);
	if (!spPalette)
		ThrowMemError("ClutVQ");
	spPalette->SetPalette(lColors, 0, 256);
	m_spPalette = spPalette;
	uint8 lBytes[1024];
	PaletteBytes(spPalette, lBytes);
	ClutVQ(lBytes);
	if (_pTexture)
		_pTexture->m_Image.SetPalette(spPalette);
}

void CImage::Compress_VQ(fp32 _Quality, CImage* _pDest, CTexture* _pTexture)
{
	if (!CanCompress(IMAGE_MEM_COMPRESSTYPE_VQ))
		ThrowError("Compress", "Image format not supported by VQ compressed format.");
	if (!_pDest || _pDest == this)
		ThrowError("Compress_VQ", "The target must be another image.");
	const CStr Name = _pTexture ? CStr(_pTexture->m_Name) : CStr();

	// High-quality true-colour textures stay as they are.
	if (_pTexture && (_pTexture->m_Properties.m_Flags & CTC_TEXTUREFLAGS_HIGHQUALITY) &&
		(_pTexture->m_Image.GetFormat() & (IMAGE_FORMAT_RGB24 | IMAGE_FORMAT_RGB32)))
	{
		Duplicate(_pDest);
		return;
	}
	int BytesPerPixel;
	if (m_Format == IMAGE_FORMAT_RGBA32 || m_Format == IMAGE_FORMAT_RGB32)
		BytesPerPixel = 4;
	else if (m_Format == IMAGE_FORMAT_RGB24)
		BytesPerPixel = 3;
	else
	{
		Duplicate(_pDest);
		return;
	}
	if (m_Width <= 0 || m_Height <= 0)
	{
		LogToSystemLog("..invalid size, aborting");
		return;
	}
	const int64 nPixels = int64(m_Width) * m_Height;
	// The hardware's VQ textures stop at 65536 pixels; a larger picture is not replaced
	// by an empty block. A 24-bit one takes the road of the sizes vectors do not fit: 8-bit
	// indices into the palette the texture's smaller, coded levels use, so the whole chain
	// indexes one palette and no true-colour level is left above coded ones. A 32-bit one
	// is kept uncompressed: the palette road would lose its alpha.
	const bool bTooLarge = nPixels > VQ_MAX_PIXELS;
	if (bTooLarge && BytesPerPixel == 4)
	{
		LogToSystemLog(CStr("VQ Compress %s ( %d x %d ): more than %d pixels, left uncompressed", Name.Str(), m_Width, m_Height, VQ_MAX_PIXELS));
		Duplicate(_pDest);
		return;
	}
	if (bTooLarge)
		LogToSystemLog(CStr("VQ Compress %s ( %d x %d ): more than %d pixels, palettised", Name.Str(), m_Width, m_Height, VQ_MAX_PIXELS));

	spCImagePalette spTexturePalette = _pTexture ? _pTexture->m_Image.GetPalette() : nullptr;
	if (bTooLarge || m_Width < 4 || m_Height < 4 || (m_Width % 16) || (m_Height % 16) || nPixels < 1024)
	{
		// Too small or an odd size for vectors: a palettised copy.
		if (spTexturePalette)
		{
			RemapFromClut(spTexturePalette, _pDest);
			return;
		}
		Duplicate(_pDest);
		if (BytesPerPixel == 3)
		{
			spCImage spCopy = Duplicate();
			COctreeQuantize Quantizer;
			Quantizer.Begin();
			Quantizer.Include(spCopy);
			Quantizer.End();
			spCImage spQuantized = Quantizer.Quantize(spCopy, 1);
			spQuantized->Duplicate(_pDest);
			if (_pTexture && _pDest->GetPalette())
				_pTexture->m_Image.SetPalette(_pDest->GetPalette());
		}
		return;
	}

	LogToSystemLog(CStr("VQ Compress %s ( %d x %d ) %s", Name.Str(), m_Width, m_Height, (_Quality > 0.5f) ? "GLA" : ""));
	const uint8* pSrc = (const uint8*)Lock();
	if (!pSrc)
		ThrowError("CompressVQ", "Failed to lock texture!");
	std::vector<fp32> Vectors;
	const int nVectors = int(nPixels / 4);
	const int32 Size = int32(nVectors) + VQ_CODEBOOK_BYTES;
	uint8* pBlock = nullptr;
	try
	{
		GatherVectors(pSrc, m_Modulo, m_Width, m_Height, BytesPerPixel, m_Format == IMAGE_FORMAT_RGB32, Vectors);
		pBlock = (uint8*)MRTC_GetMemoryManager()->Alloc(umint(Size));
		if (!pBlock)
			ThrowMemError("Compress_VQ");
		memset(pBlock, 0, size_t(Size));
		BuildCodebook(Vectors.data(), nVectors, pBlock, pBlock + VQ_CODEBOOK_BYTES);
		if (_Quality > 0.5f)
			RefineCodebook(Vectors.data(), nVectors, pBlock, pBlock + VQ_CODEBOOK_BYTES);
	}
	catch (...)
	{
		Unlock();
		if (pBlock)
			MRTC_GetMemoryManager()->Free(pBlock);
		throw;
	}
	Unlock();
	_pDest->CreateCompressed(pBlock, Size, m_Width, m_Height, m_Format, m_Memmodel, IMAGE_MEM_COMPRESSTYPE_VQ);

	if (spTexturePalette)
	{
		uint8 lBytes[1024];
		PaletteBytes(spTexturePalette, lBytes);
		_pDest->ClutVQ(lBytes);
	}
	else
		_pDest->ClutVQ(_pTexture);
}
