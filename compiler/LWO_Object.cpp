// LightWave object import: the chunks of an LWO2 image into layers, polygons and
// surface records, the corners' positions, frames, coordinates and normals, and the
// triangles into the converter's mesh.
#include "LWO_Object.h"

#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "XMDConv.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// Corner frames one object may hold (positions and normals of every corner in every
// frame): beyond this a small file could ask for gigabytes.
constexpr int64 LWO_MAXCORNERFRAMES = int64(1) << 23;

[[noreturn]] void Truncated(const char* _pFunction)
{
	ThrowError_static(_pFunction, "Truncated chunk");
}

// Big-endian reads bounded by [m_p, m_pEnd): every read past the end is a cut chunk.
class CLWO_Reader
{
public:
	const uint8* m_p;
	// Not constant: ParseSurface pulls it in to the end of a block it enters, and all later reads
	// are then held to that block.
	const uint8* m_pEnd;
	const char* m_pFunction;

	CLWO_Reader(const uint8* _p, int _Len, const char* _pFunction) : m_p(_p), m_pEnd(_p + _Len), m_pFunction(_pFunction) {}

	int Left() const { return int(m_pEnd - m_p); }
	bool AtEnd() const { return m_p >= m_pEnd; }
	// Compares the count with the bytes left instead of forming m_p + _n, which could point beyond
	// the buffer. A negative count is refused as well, so Skip cannot move backwards.
	void Need(int _n) const
	{
		if (_n < 0 || Left() < _n)
			Truncated(m_pFunction);
	}
	uint32 U2()
	{
		Need(2);
		const uint32 v = (uint32(m_p[0]) << 8) | m_p[1];
		m_p += 2;
		return v;
	}
	uint32 U4()
	{
		Need(4);
		const uint32 v = (uint32(m_p[0]) << 24) | (uint32(m_p[1]) << 16) | (uint32(m_p[2]) << 8) | m_p[3];
		m_p += 4;
		return v;
	}
	// Reads the word in big-endian order first and then copies its bits, so 3F 80 00 00 gives 1.0
	// whatever the byte order of the host.
	fp32 F4()
	{
		const uint32 w = U4();
		fp32 f;
		memcpy(&f, &w, sizeof(f));
		return f;
	}
	// A variable-length index: two bytes, or, after a first byte 0xFF, three more.
	int32 VX()
	{
		// The bytes 00 05 give 5, and FF 01 00 00 gives 65536. The short form ends at 0xFEFF and
		// the long form at 0xFFFFFF, so the result is never negative; callers that test only the
		// upper bound rely on this.
		Need(2);
		if (m_p[0] == 0xFF)
		{
			Need(4);
			const int32 v = int32((uint32(m_p[1]) << 16) | (uint32(m_p[2]) << 8) | m_p[3]);
			m_p += 4;
			return v;
		}
		return int32(U2());
	}
	// A zero-terminated string padded to an even length.
	CStr S0()
	{
		const void* pZero = memchr(m_p, 0, size_t(Left()));
		if (!pZero)
			Truncated(m_pFunction);
		// The padded size counts the terminator: 3 characters take 4 bytes, 4 characters take 6,
		// and an empty string takes 2.
		const int n = int((const uint8*)pZero - m_p);
		CStr s;
		s.Capture((const char*)m_p, n);
		const int Padded = (n + 2) & ~1;
		// A string that ends the chunk may come without its pad byte; the reader then stops at the
		// end instead of reporting a cut chunk.
		m_p += (Padded <= Left()) ? Padded : Left();
		return s;
	}
	void Skip(int _n)
	{
		Need(_n);
		m_p += _n;
	}
};

// Reads the first four bytes as a big-endian word. Parse uses it for identifiers and lengths too.
// A body under four bytes gives 0, which equals none of the identifiers compared, so such a chunk
// never reaches the code that skips four bytes of subtype.
uint32 SubTypeOf(const uint8* _pBody, int _Len)
{
	if (_Len < 4)
		return 0;
	return (uint32(_pBody[0]) << 24) | (uint32(_pBody[1]) << 16) | (uint32(_pBody[2]) << 8) | _pBody[3];
}
} // namespace

// ---------------------------------------------------------------------------------
// Layers
// ---------------------------------------------------------------------------------
CLWO_Block::CLWO_Block(CLWO_Object* _pOwner) : m_pOwner(_pOwner), m_nPolygons(0), m_nPoints(0)
{
}

void CLWO_Block::IndexCorners(int _nPoints)
{
	// A counting sort of the corners by point; corners of points outside the list are
	// left out (they match no point).
	m_liCornerFirst.assign(size_t(_nPoints) + 1, 0);
	// Each polygon takes three corner slots however many points it has, so corner c belongs to
	// face c / 3.
	const int nCorners = int(m_lFaces.size()) * 3;
	for (int c = 0; c < nCorners; c++)
	{
		const int p = m_lFaces[size_t(c / 3)].m_iPoints[c % 3];
		// Counted one slot up, so that the running sum below turns counts into start offsets:
		// counts 2, 0, 1 are stored as 0, 2, 0, 1 and become 0, 2, 2, 3. Point 1 then has the
		// empty range 2 .. 2.
		if (p >= 0 && p < _nPoints)
			m_liCornerFirst[size_t(p) + 1]++;
	}
	for (int p = 0; p < _nPoints; p++)
		m_liCornerFirst[size_t(p) + 1] += m_liCornerFirst[size_t(p)];
	m_liCorners.assign(size_t(m_liCornerFirst[size_t(_nPoints)]), 0);
	// The next free slot of each point. It is a copy, as the start offsets themselves must survive
	// the filling.
	std::vector<int32> lFill(m_liCornerFirst.begin(), m_liCornerFirst.end() - 1);
	// Corners are visited in rising order, so each point's list is sorted and the corners of one
	// face are neighbours in it. ProcessNormals depends on that.
	for (int c = 0; c < nCorners; c++)
	{
		const int p = m_lFaces[size_t(c / 3)].m_iPoints[c % 3];
		if (p >= 0 && p < _nPoints)
			m_liCorners[size_t(lFill[size_t(p)]++)] = c;
	}
}

// ---------------------------------------------------------------------------------
// Object
// ---------------------------------------------------------------------------------
CLWO_Object::CLWO_Object() : m_nFrames(1), m_pImage(nullptr), m_ImageLen(0)
{
}

CLWO_Object::~CLWO_Object()
{
	Clear();
}

void CLWO_Object::Clear()
{
	m_lspBlocks.clear();
	m_lSurfaces.clear();
	m_nFrames = 1;
}

void CLWO_Object::Parse(const uint8* _pImage, int _Len, CTriangleMesh* _pMesh)
{
	// The length test comes first, so the compares stay inside the image. The form's own length
	// must match exactly: a 100-byte file has to state 92.
	if (_Len < 12 || memcmp(_pImage, "FORM", 4) != 0 || memcmp(_pImage + 8, "LWO2", 4) != 0 ||
		SubTypeOf(_pImage + 4, 4) != uint32(_Len - 8))
		ThrowError_static("CLWO_Object::Parse", "Not an LWO2 file");
	m_pImage = _pImage;
	m_ImageLen = _Len;
	m_lspBlocks.clear();

	CLWO_Block* pLayer = nullptr;
	int Pos = 12;
	while (Pos < _Len)
	{
		if (_Len - Pos < 8)
			Truncated("CLWO_Object::Parse");
		const uint32 ID = SubTypeOf(_pImage + Pos, 4);
		const uint32 Len = SubTypeOf(_pImage + Pos + 4, 4);
		// Tested against the bytes that remain, which are not negative after the check above.
		// Adding the length to Pos instead could overflow. A length that passes also fits an int.
		if (Len > uint32(_Len - Pos - 8))
			Truncated("CLWO_Object::Parse");
		const uint8* pBody = _pImage + Pos + 8;
		const int BodyLen = int(Len);
		const uint32 SubType = SubTypeOf(pBody, BodyLen);

		// Each point list opens a layer, and the chunks after it belong to that layer until the
		// next one. The raw pointer stays valid while the list grows, because the list holds the
		// blocks by unique_ptr.
		if (ID == LWO_ID("PNTS"))
		{
			m_lspBlocks.push_back(std::make_unique<CLWO_Block>(this));
			pLayer = m_lspBlocks.back().get();
		}
		const bool bRecord = ID == LWO_ID("PNTS") || ID == LWO_ID("POLS") ||
			(ID == LWO_ID("PTAG") && SubType == LWO_ID("SURF")) ||
			(ID == LWO_ID("VMAP") && (SubType == LWO_ID("TXUV") || SubType == LWO_ID("MORF"))) ||
			(ID == LWO_ID("VMAD") && SubType == LWO_ID("TXUV"));
		// Chunks are only noted here. Decoding waits for Process, which has to know the number of
		// morph maps and the polygons first. Recordable chunks ahead of the first point list are
		// dropped.
		if (pLayer && bRecord)
		{
			CLWO_Chunk Chunk;
			Chunk.m_Length = BodyLen;
			Chunk.m_ID = ID;
			Chunk.m_SubType = SubType;
			Chunk.m_pBody = pBody;
			Chunk.m_pBlock = pLayer;
			pLayer->m_lChunks.push_back(Chunk);
		}
		if (ID == LWO_ID("TAGS"))
		{
			// A later tag chunk replaces the list. ParseSurface looks its name up at once, so only
			// tags read before a surface can match it.
			m_lTags.clear();
			CLWO_Reader R(pBody, BodyLen, "CLWO_Object::Parse");
			while (!R.AtEnd())
				m_lTags.push_back(R.S0());
		}
		else if (ID == LWO_ID("SURF"))
			ParseSurface(pBody, BodyLen, _pMesh);

		// The next chunk starts at an even offset.
		Pos += 8 + BodyLen + (BodyLen & 1);
	}
}

void CLWO_Object::ParseSurface(const uint8* _pBody, int _Len, CTriangleMesh* _pMesh)
{
	CLWO_Reader R(_pBody, _Len, "CLWO_Object::Parse");
	CLWO_SurfaceData Surf;
	Surf.m_Name = R.S0();
	// A surface without a name is not recorded, and its sub-chunks are not read.
	if (!Surf.m_Name.Len())
		return;
	Surf.m_Source = R.S0();

	// Sub-chunks (identifier, 16-bit length, body, padded to even): the first BLOK is
	// entered, and its VMAP names the block's vertex map.
	bool bInBlock = false;
	while (!R.AtEnd())
	{
		const uint32 ID = R.U4();
		const int Len = int(R.U2());
		// The body must fit before it is used: the block branch moves the reader's end to R.m_p +
		// Len, which would otherwise reach past the parent chunk.
		R.Need(Len);
		if (ID == LWO_ID("BLOK") && !bInBlock)
		{
			bInBlock = true;
			// From here the reader ends with the block, so the sub-chunks that follow the block
			// are not visited. A block nested in this one is skipped like any other sub-chunk.
			R.m_pEnd = R.m_p + Len;
			continue;
		}
		if (ID == LWO_ID("VMAP"))
		{
			CLWO_Reader Sub(R.m_p, Len, "CLWO_Object::Parse");
			Surf.m_VertexMap = Sub.S0();
			break;
		}
		R.Skip(Len);
		// The last sub-chunk may lack its pad byte.
		if ((Len & 1) && !R.AtEnd())
			R.Skip(1);
	}

	// A name the mesh already has shares that surface; otherwise an entry is added.
	Surf.m_iSurface = _pMesh->FindSurface(Surf.m_Name);
	if (Surf.m_iSurface == -1)
		Surf.m_iSurface = _pMesh->AddSurface_Texture(Surf.m_Name);
	Surf.m_iTag = -1;
	for (size_t i = 0; i < m_lTags.size(); i++)
		if (m_lTags[i].CompareNoCase(Surf.m_Name) == 0)
			Surf.m_iTag = int32(i);
	m_lSurfaces.push_back(Surf);
}

void CLWO_Object::Process()
{
	m_nFrames = 1;
	for (const auto& spBlock : m_lspBlocks)
	{
		// Frame 0 is the base shape and each morph map adds one. The layer with the most decides
		// for the whole object: layers with 2 and 0 morph maps both get 3 frames. This must be
		// settled before the polygons, whose corner arrays are sized by it.
		int n = 1;
		for (const CLWO_Chunk& Chunk : spBlock->m_lChunks)
			if (Chunk.m_ID == LWO_ID("VMAP") && Chunk.m_SubType == LWO_ID("MORF"))
				n++;
		if (n > m_nFrames)
			m_nFrames = n;
	}

	// Each kind over all layers before the next: points need the polygons' corners,
	// tags and maps the points.
	const uint32 lOrder[] = {LWO_ID("POLS"), LWO_ID("PNTS"), LWO_ID("PTAG"), LWO_ID("VMAP"), LWO_ID("VMAD")};
	for (uint32 Kind : lOrder)
		for (const auto& spBlock : m_lspBlocks)
			for (CLWO_Chunk& Chunk : spBlock->m_lChunks)
			{
				if (Chunk.m_ID != Kind)
					continue;
				if (Kind == LWO_ID("POLS"))
					ProcessPolygons(&Chunk);
				else if (Kind == LWO_ID("PNTS"))
					ProcessPoints(&Chunk);
				else if (Kind == LWO_ID("PTAG"))
					ProcessTags(&Chunk);
				else if (Kind == LWO_ID("VMAP"))
					ProcessVertexMap(&Chunk);
				else
					ProcessVertexMapDiscontinuous(&Chunk);
			}

	// Last, since the normals are computed from the finished frame-0 positions.
	for (const auto& spBlock : m_lspBlocks)
		ProcessNormals(spBlock.get());
}

void CLWO_Object::ProcessPolygons(CLWO_Chunk* _pChunk)
{
	// The subtype test also ensures that the body has the four bytes that the readers below step
	// over.
	if (_pChunk->m_SubType != LWO_ID("FACE"))
		return;
	CLWO_Block* pBlock = _pChunk->m_pBlock;
	pBlock->m_nPolygons = 0;
	// A first pass counts the polygons, so the lists are sized once.
	{
		CLWO_Reader C(_pChunk->m_pBody + 4, _pChunk->m_Length - 4, "CLWO_Object::Process");
		size_t n = 0;
		while (!C.AtEnd())
		{
			// The low ten bits hold the point count, at most 1023; the upper six are ignored.
			const int nVertex = int(C.U2() & 0x3FF);
			for (int k = 0; k < nVertex; k++)
				C.VX();
			n++;
		}
		// Computed in 64 bits before any of these lists grows. For example, 100000 polygons in 30
		// frames need 9000000 corner frames, above the limit of 8388608, and are refused.
		if (int64(pBlock->m_lFaces.size() + n) * 3 * m_nFrames > LWO_MAXCORNERFRAMES)
			ThrowError_static("CLWO_Object::Process",
				CStr("Too many corners and frames in one layer (%d frames)", int(m_nFrames)).Str());
		pBlock->m_lFaces.reserve(pBlock->m_lFaces.size() + n);
	}
	CLWO_Reader R(_pChunk->m_pBody + 4, _pChunk->m_Length - 4, "CLWO_Object::Process");
	while (!R.AtEnd())
	{
		const int nVertex = int(R.U2() & 0x3FF);
		CLWO_FaceBuildData Face;
		// Corners that the polygon does not fill keep -1, match no point, and so stay at the
		// origin.
		Face.m_iPoints[0] = Face.m_iPoints[1] = Face.m_iPoints[2] = -1;
		// All indices are read, even those past the third, because the next polygon starts right
		// after them.
		for (int k = 0; k < nVertex; k++)
		{
			const int32 iPoint = R.VX();
			if (k < 3)
				Face.m_iPoints[k] = iPoint;
		}
		Face.m_bTriangle = (nVertex == 3);
		Face.m_iSurfaceTag = -1;
		pBlock->m_lFaces.push_back(Face);
		pBlock->m_nPolygons++;
	}
	const size_t nCorners = pBlock->m_lFaces.size() * 3;
	// Only the slots of new polygons are set to zero; values that exist already stay where they
	// are, since a corner's index does not change when faces are appended.
	pBlock->m_lPositions.resize(nCorners * size_t(m_nFrames), CVec3Dfp32(0, 0, 0));
	pBlock->m_lNormals.resize(nCorners * size_t(m_nFrames), CVec3Dfp32(0, 0, 0));
	pBlock->m_lTVertices.resize(nCorners, CVec2Dfp32(0, 0));
}

void CLWO_Object::ProcessPoints(CLWO_Chunk* _pChunk)
{
	CLWO_Block* pBlock = _pChunk->m_pBlock;
	// A point is three 4-byte floats; a remainder of less than 12 bytes is ignored.
	pBlock->m_nPoints = _pChunk->m_Length / 12;
	// The index is built from the polygons' point numbers, which is why Process handles polygons
	// before points.
	pBlock->IndexCorners(pBlock->m_nPoints);
	CLWO_Reader R(_pChunk->m_pBody, _pChunk->m_Length, "CLWO_Object::Process");
	const size_t nFrames = size_t(m_nFrames);
	for (int i = 0; i < pBlock->m_nPoints; i++)
	{
		const fp32 x = R.F4(), y = R.F4(), z = R.F4();
		// For example, the point (1, 2, 3) becomes (3, -1, 2).
		const CVec3Dfp32 P(z, -x, y);
		for (int c = pBlock->m_liCornerFirst[size_t(i)]; c < pBlock->m_liCornerFirst[size_t(i) + 1]; c++)
		{
			// The base position goes into all frames, so points that a morph map does not list
			// keep their place in its frame.
			CVec3Dfp32* pPos = &pBlock->m_lPositions[size_t(pBlock->m_liCorners[size_t(c)]) * nFrames];
			for (size_t f = 0; f < nFrames; f++)
				pPos[f] = P;
		}
	}
}

void CLWO_Object::ProcessTags(CLWO_Chunk* _pChunk)
{
	CLWO_Block* pBlock = _pChunk->m_pBlock;
	CLWO_Reader R(_pChunk->m_pBody + 4, _pChunk->m_Length - 4, "CLWO_Object::Process");
	while (!R.AtEnd())
	{
		const int32 iPolygon = R.VX();
		const int32 Tag = int32(R.U2());
		if (iPolygon >= int32(pBlock->m_lFaces.size()))
			ThrowError_static("CLWO_Object::Process",
				CStr("Polygon %d out of range (%d polygons)", iPolygon, int(pBlock->m_lFaces.size())).Str());
		// The tag is stored only if a surface record carries it. Otherwise the polygon keeps what
		// it had, -1 at first, and Build falls back to surface 0.
		for (const CLWO_SurfaceData& Surf : m_lSurfaces)
			if (Surf.m_iTag == Tag)
				pBlock->m_lFaces[size_t(iPolygon)].m_iSurfaceTag = Tag;
	}
}

void CLWO_Object::ProcessVertexMap(CLWO_Chunk* _pChunk)
{
	CLWO_Block* pBlock = _pChunk->m_pBlock;
	CLWO_Reader R(_pChunk->m_pBody + 4, _pChunk->m_Length - 4, "CLWO_Object::Process");
	const int Dim = int(R.U2());
	const CStr Name = R.S0();
	const bool bMorph = (_pChunk->m_SubType == LWO_ID("MORF"));
	int iFrame = 0;
	if (bMorph)
	{
		// The map's name is its frame number, and an empty name means 0. Clamping before the
		// conversion to int makes a huge number fail the range check instead of wrapping to a
		// small frame.
		iFrame = Name.Len() ? int(std::clamp<long>(strtol(Name.Str(), nullptr, 10), -1, 0x7fffffff)) : 0;
		if (iFrame < 0 || iFrame >= m_nFrames)
			ThrowError_static("CLWO_Object::Process",
				CStr("Morph map \"%s\" names frame %d of %d", Name.Str(), iFrame, int(m_nFrames)).Str());
	}
	if (pBlock->m_liCornerFirst.empty())
		pBlock->IndexCorners(0);
	const size_t nFrames = size_t(m_nFrames);
	while (!R.AtEnd())
	{
		const int32 iPoint = R.VX();
		// Each entry holds Dim values; texture maps use two, morph maps three.
		fp32 v[3] = {0, 0, 0};
		// All Dim values are consumed so that the next entry is read from the right place; those
		// beyond the third are dropped.
		for (int d = 0; d < Dim; d++)
		{
			const fp32 x = R.F4();
			if (d < 3)
				v[d] = x;
		}
		// An entry for a point outside the layer is passed over, not an error. The test comes
		// after its values have been read, to keep the reader in step.
		if (iPoint < 0 || iPoint >= int32(pBlock->m_liCornerFirst.size()) - 1)
			continue;
		for (int c = pBlock->m_liCornerFirst[size_t(iPoint)]; c < pBlock->m_liCornerFirst[size_t(iPoint) + 1]; c++)
		{
			const size_t iCorner = size_t(pBlock->m_liCorners[size_t(c)]);
			if (bMorph)
			{
				// The offset in the engine's axes, as the points are converted.
				CVec3Dfp32* pPos = &pBlock->m_lPositions[iCorner * nFrames];
				// The offset is added to frame 0 and not to the frame before it, so morph maps do
				// not build on each other.
				pPos[iFrame] = pPos[0] + CVec3Dfp32(v[2], -v[0], v[1]);
			}
			else
				pBlock->m_lTVertices[iCorner] = CVec2Dfp32(v[0], 1.0f - v[1]);
		}
	}
}

// Sets texture coordinates for a point in one polygon only, so that a seam can have different
// values on its two sides. It runs after the vertex maps and overwrites what they stored for that
// corner.
void CLWO_Object::ProcessVertexMapDiscontinuous(CLWO_Chunk* _pChunk)
{
	CLWO_Block* pBlock = _pChunk->m_pBlock;
	CLWO_Reader R(_pChunk->m_pBody + 4, _pChunk->m_Length - 4, "CLWO_Object::Process");
	const int Dim = int(R.U2());
	R.S0();
	while (!R.AtEnd())
	{
		const int32 iPoint = R.VX();
		const int32 iPolygon = R.VX();
		fp32 v[2] = {0, 0};
		for (int d = 0; d < Dim; d++)
		{
			const fp32 x = R.F4();
			if (d < 2)
				v[d] = x;
		}
		if (iPolygon >= int32(pBlock->m_lFaces.size()))
			ThrowError_static("CLWO_Object::Process",
				CStr("Polygon %d out of range (%d polygons)", iPolygon, int(pBlock->m_lFaces.size())).Str());
		const CLWO_FaceBuildData& Face = pBlock->m_lFaces[size_t(iPolygon)];
		// Only the first three points have corner slots; an entry for any other point of a larger
		// polygon changes nothing.
		for (int k = 0; k < 3; k++)
			if (Face.m_iPoints[k] == iPoint)
				pBlock->m_lTVertices[size_t(iPolygon) * 3 + size_t(k)] = CVec2Dfp32(v[0], 1.0f - v[1]);
	}
}

void CLWO_Object::ProcessNormals(CLWO_Block* _pBlock)
{
	const size_t nFrames = size_t(m_nFrames);
	const size_t nFaces = _pBlock->m_lFaces.size();
	if (_pBlock->m_liCornerFirst.empty())
		_pBlock->IndexCorners(0);

	// Face normals from frame 0, not normalised: larger polygons weigh more.
	std::vector<CVec3Dfp32> lFaceNormal(nFaces);
	// Polygons with more than three points take part as well, through their first three. The order
	// of the two edges decides which way the normal points.
	for (size_t f = 0; f < nFaces; f++)
	{
		const CVec3Dfp32& P0 = _pBlock->m_lPositions[(f * 3 + 0) * nFrames];
		const CVec3Dfp32& P1 = _pBlock->m_lPositions[(f * 3 + 1) * nFrames];
		const CVec3Dfp32& P2 = _pBlock->m_lPositions[(f * 3 + 2) * nFrames];
		(P2 - P0).CrossProduct(P1 - P0, lFaceNormal[f]);
	}

	for (int i = 0; i < _pBlock->m_nPoints && i + 1 < int(_pBlock->m_liCornerFirst.size()); i++)
	{
		const int First = _pBlock->m_liCornerFirst[size_t(i)], End = _pBlock->m_liCornerFirst[size_t(i) + 1];
		// A point that no corner uses would lead to a division by zero below.
		if (First == End)
			continue;
		// Each polygon that holds the point counts once (its corners are listed in order).
		fp64 Sum[3] = {0, 0, 0};
		int nPolygons = 0;
		int iLastFace = -1;
		for (int c = First; c < End; c++)
		{
			const int iFace = _pBlock->m_liCorners[size_t(c)] / 3;
			// Corners 3, 5 and 6 belong to faces 1, 1 and 2, so two polygons are counted.
			// Comparing with the last face is enough because the list is sorted.
			if (iFace == iLastFace)
				continue;
			iLastFace = iFace;
			for (int k = 0; k < 3; k++)
				Sum[k] += lFaceNormal[size_t(iFace)].k[k];
			nPolygons++;
		}
		CVec3Dfp32 N(fp32(Sum[0] / nPolygons), fp32(Sum[1] / nPolygons), fp32(Sum[2] / nPolygons));
		const fp32 Len = N.Length();
		// A sum of zero length is divided by 1 and stays a zero normal instead of becoming NaN.
		N *= 1.0f / ((Len > 0.0f) ? Len : 1.0f);
		// Later frames carry the same normal.
		for (int c = First; c < End; c++)
		{
			CVec3Dfp32* pN = &_pBlock->m_lNormals[size_t(_pBlock->m_liCorners[size_t(c)]) * nFrames];
			for (size_t f = 0; f < nFrames; f++)
				pN[f] = N;
		}
	}
}

void CLWO_Object::Build(CTriangleMesh* _pMesh)
{
	_pMesh->m_nFrames = m_nFrames;
	_pMesh->m_nTFrames = 1;
	// A triangle whose tag names no surface uses surface 0; an object without surfaces
	// gets one.
	if (!_pMesh->m_lspSurfaces.Len())
		_pMesh->AddSurface_Texture("Default");

	const size_t nFrames = size_t(m_nFrames);
	// Scratch lists reused for every triangle. The triangle handed to AddTriangle only points at
	// them, and the next one overwrites their contents.
	TList_Vector<CVec3Dfp32> lPos[3], lNrm[3];
	TList_Vector<CVec2Dfp32> lTV[3];
	for (int k = 0; k < 3; k++)
	{
		lPos[k].SetLen(m_nFrames);
		lNrm[k].SetLen(m_nFrames);
		lTV[k].SetLen(1);
	}
	for (const auto& spBlock : m_lspBlocks)
		for (size_t f = 0; f < spBlock->m_lFaces.size(); f++)
		{
			const CLWO_FaceBuildData& Face = spBlock->m_lFaces[f];
			if (!Face.m_bTriangle)
				continue;
			CConvTriangle Tri;
			Tri.m_iSurface = 0;
			// The first surface record with the polygon's tag wins. Records without a tag hold -1,
			// as untagged polygons do, and the first test keeps the two from matching.
			for (const CLWO_SurfaceData& Surf : m_lSurfaces)
				if (Surf.m_iTag >= 0 && Surf.m_iTag == Face.m_iSurfaceTag)
				{
					Tri.m_iSurface = Surf.m_iSurface;
					break;
				}
			for (int k = 0; k < 3; k++)
			{
				const size_t iCorner = f * 3 + size_t(k);
				for (size_t i = 0; i < nFrames; i++)
				{
					lPos[k][int(i)] = spBlock->m_lPositions[iCorner * nFrames + i];
					lNrm[k][int(i)] = spBlock->m_lNormals[iCorner * nFrames + i];
				}
				lTV[k][0] = spBlock->m_lTVertices[iCorner];
				Tri.m_lV[k].m_plPositions = &lPos[k];
				Tri.m_lV[k].m_plNormals = &lNrm[k];
				Tri.m_lV[k].m_plTVertices = &lTV[k];
			}
			_pMesh->AddTriangle(Tri);
		}
}

// ---------------------------------------------------------------------------------
// The mesh's entries
// ---------------------------------------------------------------------------------
void CTriangleMesh::ConvertLWO(const uint8* _pImage, int _Len)
{
	// The chunk records point into _pImage, so the image has to outlive this object; it is
	// destroyed on return, once the mesh has been filled.
	CLWO_Object Object;
	Object.Parse(_pImage, _Len, this);
	Object.Process();
	Object.Build(this);
}

void CTriangleMesh::LoadLWO(CStr _Path, CXW_Skeleton* _pSkel)
{
	try
	{
		TList_Vector<uint8> lImage;
		{
			// The scope ends the file's life before the conversion starts, which works on the copy
			// in memory alone.
			CCFile File;
			File.Open(_Path, FILEMODE_READ | FILEMODE_BINARY);
			const int32 Len = File.Length();
			if (Len < 0 || Len > 0x7ffffff0)
				ThrowError("LoadLWO", "File too large.");
			lImage.SetLen(Len);
			// An empty file skips the read and is then turned down by the length test in Parse.
			if (Len)
				File.Read(lImage.GetBasePtr(), mint(Len));
			File.Close();
		}
		ConvertLWO(lImage.GetBasePtr(), lImage.Len());
		SortClusters();
		CalcBounds();
		Bones_Apply(_pSkel);
	}
	catch (CCException& _Ex)
	{
		// Thrown again with the path added to the message, since the errors raised during parsing
		// do not know which file they concern. The error value is passed on.
		throw CCException(this, "LoadLWO", MRTC_LOCATION, CStr("%s (%s)", _Ex.GetMessage(), _Path.Str()).Str(),
			_Ex.GetErrorValue());
	}
}
