/*
 * Turns a list of balls into a triangle surface when animate runs. binBalls first lists, per block
 * of grid points, the balls that can reach it, so value sums only those. A search then goes down
 * the column under a ball's start until cubeIndex gives a non-zero configuration, and walk spreads
 * from that cell through polygonise and edgeVertex. Values, gradients, edge vertices and finished
 * cells are marked with the current frame stamp, and advanceStamp makes them stale at the end.
 * Balls must be added before animate, and finish turns the raw gradients in the vertices into unit
 * normals.
 */
#include "MetaScene.h"
#include "MetaTables.h"
#include "VavConvert.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vav
{

namespace
{
void Warn(const CStr& _Text)
{
	// The literal is split because a hex escape takes in every hex digit after it; joined, c, f, 8
	// and 0 would become part of the escape.
	ConsoleWrite(CStr("\xA7" "cf80WARNING: VAV: ") + _Text);
}

// Corner n is bit n of a cube index and edge e is bit e of the edge table, so the order of both
// lists is tied to the marching-cubes tables.
const int g_lCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
const int g_lEdgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5},
	{2, 6}, {3, 7}};

// The neighbour masks, built from their rule: a face is crossed when its four corners
// are not all on one side.
struct SNeighbourMasks
{
	uint8 m_lMask[256];
	SNeighbourMasks()
	{
		auto Mixed = [](int _c, std::initializer_list<int> _lCorners) {
			int nBelow = 0, n = 0;
			for (int k : _lCorners)
			{
				nBelow += (_c >> k) & 1;
				n++;
			}
			// A count of 0 or n means that the listed corners lie on one side. For index 0x01 and
			// corners 0 to 3 the count is 1 of 4, so the result is true.
			return nBelow != 0 && nBelow != n;
		};
		for (int c = 0; c < 256; c++)
		{
			uint8 m = 0;
			if (Mixed(c, {2, 3, 6, 7}))
				m |= 0x01;
			if (Mixed(c, {0, 1, 2, 3}))
				m |= 0x02;
			if (Mixed(c, {1, 2, 5, 6}))
				m |= 0x04;
			if (Mixed(c, {0, 3, 4, 7}))
				m |= 0x08;
			if (Mixed(c, {4, 5, 6, 7}))
				m |= 0x10;
			if (Mixed(c, {0, 1}))
				m |= 0x20;
			m_lMask[c] = m;
		}
	}
};
const SNeighbourMasks g_NeighbourMasks;

constexpr int kGridPoints = VAV_META_GRID * VAV_META_GRID * VAV_META_GRID;
// Cells run from 1 to 62 on an axis, because a cell also reads the points one step further and the
// field is 0 outside 1..63.
constexpr int kMaxCells = 62 * 62 * 62;
constexpr int kBlocks = 8 * 8 * 8;

inline int Block(int _a, int _b, int _c)
{
	// Point (40, 33, 10) lies in block (5, 4, 1), number 5 x 64 + 4 x 8 + 1 = 353. binBalls must
	// number its blocks the same way.
	return ((_a >> 3) << 6) | ((_b >> 3) << 3) | (_c >> 3);
}
} // namespace

uint8 MetaNeighbourMask(int _CubeIndex)
{
	return g_NeighbourMasks.m_lMask[_CubeIndex & 255];
}

CMetaScene::CMetaScene()
	: m_pGrid(new CPoint[kGridPoints]), m_CubeIndex(0), m_FrameStamp(1), m_Radius(0), m_Power(0), m_IsoLevel(1.0f),
	  m_pBalls(new CBall[VAV_META_MAXBALLS]), m_nBalls(0), m_bWarnedBalls(false), m_bWarnedFull(false), m_bFull(false),
	  m_pWork(new int32[size_t(kMaxCells) * 4]), m_nCellsExamined(0),
	  m_pBlockBalls(new uint8[size_t(kBlocks) * VAV_META_MAXBALLS]), m_pBlockCount(new uint16[kBlocks])
{
	std::memset(m_pBlockCount, 0, sizeof(uint16) * kBlocks);
	// Zeroed stamps differ from the first frame stamp, 1, so no grid point starts with a cached
	// result that reads as current.
	std::memset(static_cast<void*>(m_pGrid), 0, sizeof(CPoint) * kGridPoints);
	std::memset(static_cast<void*>(m_pBalls), 0, sizeof(CBall) * VAV_META_MAXBALLS);
	for (int i = 0; i < VAV_META_MAXBALLS; i++)
		m_pBalls[i].m_Sign = 1;
	allocate(VAV_META_MAXVERTICES, VAV_META_MAXTRIANGLES);
	m_nVertices = 0;
	m_nTriangles = 0;
}

CMetaScene::~CMetaScene()
{
	delete[] m_pGrid;
	delete[] m_pBalls;
	delete[] m_pWork;
	delete[] m_pBlockBalls;
	delete[] m_pBlockCount;
}

void CMetaScene::addBall(fp32 _Radius, fp32 _Strength, const CVec3Dfp32& _Pos, uint8 _Sign)
{
	// The limit of 200 also keeps ball numbers within the uint8 entries of the block lists.
	if (m_nBalls >= VAV_META_MAXBALLS)
	{
		if (!m_bWarnedBalls)
			Warn(CStr("Metaball scene holds at most %d balls, the others are dropped.", VAV_META_MAXBALLS));
		m_bWarnedBalls = true;
		return;
	}
	CBall& B = m_pBalls[m_nBalls++];
	B.m_Kind = 0;
	B.m_Sign = _Sign;
	// Squaring loses the sign of the strength, so only _Sign decides whether the ball adds or
	// subtracts; strengths 2 and -2 both store 4.
	B.m_StrengthStart = _Strength * _Strength;
	B.m_RadiusStart = _Radius;
	for (int i = 0; i < 3; i++)
		B.m_Start[i] = _Pos.k[i];
}

void CMetaScene::addSegmentBall(fp32 _Radius0, fp32 _Radius1, fp32 _Strength0, fp32 _Strength1,
	const CVec3Dfp32& _Start, const CVec3Dfp32& _End, uint8 _Sign)
{
	const uint16 nBefore = m_nBalls;
	addBall(_Radius0, _Strength0, _Start, _Sign);
	// An unchanged count means that addBall dropped the ball; going on would overwrite the end of
	// the last stored ball.
	if (m_nBalls == nBefore)
		return;
	CBall& B = m_pBalls[m_nBalls - 1];
	B.m_Kind = 1;
	B.m_StrengthEnd = _Strength1 * _Strength1;
	B.m_RadiusEnd = _Radius1;
	for (int i = 0; i < 3; i++)
		B.m_End[i] = _End.k[i];
}

void CMetaScene::finish()
{
	for (uint32 i = 0; i < m_nVertices; i++)
	{
		CVavVertex& V = m_pVertices[i];
		const fp32 l = std::sqrt(V.nx * V.nx + V.ny * V.ny + V.nz * V.nz);
		// A zero gradient has no direction: the normal stays zero and the texture coordinates
		// become 0.5, 0.5.
		if (l > 0.0f)
		{
			V.nx /= l;
			V.ny /= l;
			V.nz /= l;
		}
		V.u = (V.nx + 1.0f) * 0.5f;
		V.v = (V.ny + 1.0f) * 0.5f;
	}
}

CStr CMetaScene::getNames() const { return "Radius,Power"; }
CStr CMetaScene::getKinds() const { return "e,e"; }
CStr CMetaScene::getRanges() const { return "0,32,0,5"; }
CStr CMetaScene::getFormat() const { return "%f, %ff"; }

void CMetaScene::setParams(const CStr& _Text)
{
	fp32 l[2];
	ParseMeshParams(_Text, l, 2);
	m_Radius = l[0];
	m_Power = l[1];
}

fp32 CMetaScene::value(int _a, int _b, int _c)
{
	// This test comes before any grid access, because gradient asks for index 64 when it stands on
	// point 63. The zero border also closes a surface that reaches the edge of the grid, as the
	// iso level lies above 0.
	if (_a < 1 || _b < 1 || _c < 1 || _a > 63 || _b > 63 || _c > 63)
		return 0.0f;
	CPoint& P = point(_a, _b, _c);
	if (P.m_ValueStamp == m_FrameStamp)
		return P.m_Value;
	const fp32 q[3] = {fp32(_a - 32), fp32(_b - 32), fp32(_c)};
	fp32 Sum = 0.0f;
	const int iBlock = Block(_a, _b, _c);
	const uint8* piBalls = m_pBlockBalls + size_t(iBlock) * VAV_META_MAXBALLS;
	const int nBlockBalls = m_pBlockCount[iBlock];
	for (int iBall = 0; iBall < nBlockBalls; iBall++)
	{
		const CBall& B = m_pBalls[piBalls[iBall]];
		fp32 d, S, R;
		if (B.m_Kind == 1)
		{
			// t is the position along the segment of the point nearest to q. From (0, 0, 10) to
			// (10, 0, 10), q = (4, 3, 10) gives t = 40 x 0.01 = 0.4, the nearest point (4, 0, 10)
			// and d = 3. A segment of no length has m_InvLenSqr 0, so t is 0 and the start values
			// apply.
			const fp32 t = ((q[0] - B.m_Start[0]) * B.m_Dir[0] + (q[1] - B.m_Start[1]) * B.m_Dir[1] +
							   (q[2] - B.m_Start[2]) * B.m_Dir[2]) *
				B.m_InvLenSqr;
			fp32 c[3];
			if (t < 0.0f)
			{
				for (int i = 0; i < 3; i++)
					c[i] = B.m_Start[i];
				S = B.m_StrengthStart;
				R = B.m_RadiusStart;
			}
			else if (t > 1.0f)
			{
				for (int i = 0; i < 3; i++)
					c[i] = B.m_End[i];
				S = B.m_StrengthEnd;
				R = B.m_RadiusEnd;
			}
			else
			{
				for (int i = 0; i < 3; i++)
					c[i] = B.m_Start[i] + t * B.m_Dir[i];
				S = B.m_StrengthStart + t * (B.m_StrengthEnd - B.m_StrengthStart);
				R = B.m_RadiusStart + t * (B.m_RadiusEnd - B.m_RadiusStart);
			}
			d = std::sqrt((q[0] - c[0]) * (q[0] - c[0]) + (q[1] - c[1]) * (q[1] - c[1]) + (q[2] - c[2]) * (q[2] - c[2]));
		}
		else
		{
			const fp32 dx = q[0] - B.m_Start[0], dy = q[1] - B.m_Start[1], dz = q[2] - B.m_Start[2];
			const fp32 d2 = dx * dx + dy * dy + dz * dz;
			R = B.m_RadiusStart;
			// Far points are told by the squared distance (with room for the rounding of
			// the root); the others take the root as the rule does.
			if (!(d2 <= R * R * 1.0001f))
				continue;
			d = std::sqrt(d2);
			S = B.m_StrengthStart;
		}
		// d is not negative, so passing this test means R is above 0 and the division is defined.
		// Stored strength 4, d = 3 and R = 6 give w = 0.5 and a term of 4 x 0.25 = 1.0, just the
		// iso level.
		if (d < R)
		{
			const fp32 w = 1.0f - d / R;
			Sum += (B.m_Sign == 1) ? S * w * w : -S * w * w;
		}
	}
	P.m_Value = Sum;
	P.m_ValueStamp = m_FrameStamp;
	return Sum;
}

const fp32* CMetaScene::gradient(int _i, int _j, int _k)
{
	CPoint& P = point(_i, _j, _k);
	if (P.m_GradientStamp != m_FrameStamp)
	{
		const fp32 v = value(_i, _j, _k);
		// One-sided differences, halved alike on the three axes; the common factor drops out when
		// finish normalises.
		P.m_Gradient[0] = (value(_i + 1, _j, _k) - v) / 2.0f;
		P.m_Gradient[1] = (value(_i, _j + 1, _k) - v) / 2.0f;
		P.m_Gradient[2] = (value(_i, _j, _k + 1) - v) / 2.0f;
		P.m_GradientStamp = m_FrameStamp;
	}
	return P.m_Gradient;
}

int32 CMetaScene::cubeIndex(int _i, int _j, int _k)
{
	// Cleared first, so the early returns below leave no configuration of an earlier cell behind.
	m_CubeIndex = 0;
	if (_i < 1 || _j < 1 || _k < 1 || _i > 62 || _j > 62 || _k > 62)
		return 0;
	if (point(_i, _j, _k).m_CellStamp == m_FrameStamp)
		return 0;
	m_nCellsExamined++;
	int32 c = 0;
	for (int n = 0; n < 8; n++)
	{
		const int a = _i + g_lCorner[n][0], b = _j + g_lCorner[n][1], d = _k + g_lCorner[n][2];
		// A cell with no corner below the level gives 0 and one with all eight below gives 255.
		// Callers test only for 0, so a cell wholly outside the surface still reaches polygonise.
		if (value(a, b, d) < m_IsoLevel)
			c |= 1 << n;
		gradient(a, b, d);
	}
	m_CubeIndex = c;
	return c;
}

uint16 CMetaScene::edgeVertex(int _i, int _j, int _k, int _e)
{
	int a = g_lEdgeCorners[_e][0], b = g_lEdgeCorners[_e][1];
	int Axis = 0;
	for (int d = 0; d < 3; d++)
		if (g_lCorner[a][d] != g_lCorner[b][d])
			Axis = d;
	// The edge belongs to its lower end; interpolate from there.
	if (g_lCorner[b][Axis] < g_lCorner[a][Axis])
	{
		const int t = a;
		a = b;
		b = t;
	}
	const int ia = _i + g_lCorner[a][0], ja = _j + g_lCorner[a][1], ka = _k + g_lCorner[a][2];
	const int ib = _i + g_lCorner[b][0], jb = _j + g_lCorner[b][1], kb = _k + g_lCorner[b][2];
	CPoint& P = point(ia, ja, ka);
	if (P.m_EdgeStamp[Axis] == m_FrameStamp)
		return P.m_EdgeVertex[Axis];

	const fp32 va = value(ia, ja, ka), vb = value(ib, jb, kb);
	fp32 t;
	// The near-equal cases are settled before the division, so its divisor is not close to 0.
	// Otherwise va = 1.5 and vb = 0.5 at level 1.0 give t = -0.5 / -1.0 = 0.5, halfway along the
	// edge.
	if (std::fabs(m_IsoLevel - va) < 1e-6f)
		t = 0.0f;
	else if (std::fabs(m_IsoLevel - vb) < 1e-6f)
		t = 1.0f;
	else if (std::fabs(vb - va) < 1e-6f)
		t = 0.0f;
	else
		t = (m_IsoLevel - va) / (vb - va);
	const fp32* ga = gradient(ia, ja, ka);
	const fp32* gb = gradient(ib, jb, kb);
	// polygonise has already checked that there is room for 12 more vertices, and the maximum of
	// 15000 fits a uint16 index.
	const uint16 iV = uint16(m_nVertices++);
	CVavVertex& V = m_pVertices[iV];
	V.x = fp32(ia - 32) + t * fp32(ib - ia);
	V.y = fp32(ja - 32) + t * fp32(jb - ja);
	V.z = fp32(ka) + t * fp32(kb - ka);
	V.nx = ga[0] + t * (gb[0] - ga[0]);
	V.ny = ga[1] + t * (gb[1] - ga[1]);
	V.nz = ga[2] + t * (gb[2] - ga[2]);
	V.u = V.v = 0.0f;
	P.m_EdgeVertex[Axis] = iV;
	P.m_EdgeStamp[Axis] = m_FrameStamp;
	return iV;
}

bool CMetaScene::polygonise(int _i, int _j, int _k, int32 _CubeIndex)
{
	// A cell adds at most 12 vertices and 5 triangles: stop before the arrays fill.
	if (m_nVertices + 12 > VAV_META_MAXVERTICES || m_nTriangles + 5 > VAV_META_MAXTRIANGLES)
	{
		m_bFull = true;
		return false;
	}
	const uint16 Edges = g_lMetaEdgeTable[_CubeIndex];
	uint16 lV[12];
	// Only edges with their bit set get an entry in lV, so the triangle table must name no others
	// for this index.
	for (int e = 0; e < 12; e++)
		if (Edges & (1 << e))
			lV[e] = edgeVertex(_i, _j, _k, e);
	const int8* pTri = g_lMetaTriTable[_CubeIndex];
	// The row lists edge numbers in threes and ends at the first negative entry.
	for (int t = 0; t < 15 && pTri[t] >= 0; t += 3)
		setTriangle(m_nTriangles++, lV[pTri[t]], lV[pTri[t + 1]], lV[pTri[t + 2]]);
	// From here on cubeIndex returns 0 for this cell, which stops the walk from entering it again
	// in this frame.
	point(_i, _j, _k).m_CellStamp = m_FrameStamp;
	return true;
}

void CMetaScene::walk(int _i, int _j, int _k, int32 _CubeIndex)
{
	// The surface walk on an explicit work list, in the order a recursive walk takes:
	// each entry is a polygonised cell, its neighbour mask and the next neighbour to
	// try; when its five neighbours are done the walk goes on down the column (the
	// entry is reused) or the entry is finished.
	static const int lStep[5][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, -1, 0}};
	if (!polygonise(_i, _j, _k, _CubeIndex))
		return;
	int32 nWork = 0;
	auto Push = [this, &nWork](int _ci, int _cj, int _ck, int32 _c) {
		int32* p = &m_pWork[4 * nWork++];
		// Six bits per coordinate are enough for cells 1 to 62. Cell (32, 32, 12) packs to 131072
		// + 2048 + 12 = 133132.
		p[0] = (_ci << 12) | (_cj << 6) | _ck;
		p[1] = MetaNeighbourMask(_c);
		p[2] = 0;
	};
	Push(_i, _j, _k, _CubeIndex);
	while (nWork > 0)
	{
		int32* p = &m_pWork[4 * (nWork - 1)];
		const int ci = p[0] >> 12, cj = (p[0] >> 6) & 63, ck = p[0] & 63;
		bool bDescended = false;
		while (p[2] < 5)
		{
			// The step counter advances before a neighbour is pushed, so the entry resumes with
			// its next step when it is on top again.
			const int s = p[2]++;
			if (!(p[1] & (1 << s)))
				continue;
			const int ni = ci + lStep[s][0], nj = cj + lStep[s][1], nk = ck + lStep[s][2];
			const int32 c = cubeIndex(ni, nj, nk);
			if (c == 0)
				continue;
			// A failed polygonise has set m_bFull, which also ends the loop over the balls in
			// animate.
			if (!polygonise(ni, nj, nk, c))
				return;
			if (nWork >= kMaxCells)
				return;
			Push(ni, nj, nk, c);
			bDescended = true;
			break;
		}
		if (bDescended)
			continue;
		// Reached only after the five steps are used up. Reusing the entry keeps the list from
		// growing down a column, and at ck = 1 cubeIndex rejects cell 0 and the entry is dropped.
		if (p[1] & 0x20)
		{
			const int32 c = cubeIndex(ci, cj, ck - 1);
			if (c != 0)
			{
				if (!polygonise(ci, cj, ck - 1, c))
					return;
				p[0] = (ci << 12) | (cj << 6) | (ck - 1);
				p[1] = MetaNeighbourMask(c);
				p[2] = 0;
				continue;
			}
		}
		nWork--;
	}
}

void CMetaScene::advanceStamp()
{
	m_FrameStamp++;
	if (m_FrameStamp == 0)
	{
		// After 65535 frames the stamps come round again: clear every cache so no
		// stamp of long ago reads as current.
		for (int i = 0; i < kGridPoints; i++)
		{
			CPoint& P = m_pGrid[i];
			P.m_ValueStamp = P.m_GradientStamp = P.m_CellStamp = 0;
			P.m_EdgeStamp[0] = P.m_EdgeStamp[1] = P.m_EdgeStamp[2] = 0;
		}
		// Restarting at 1 keeps 0 free as the mark of an entry not computed in the current cycle.
		m_FrameStamp = 1;
	}
}

void CMetaScene::binBalls()
{
	std::memset(m_pBlockCount, 0, sizeof(uint16) * kBlocks);
	for (int n = 0; n < m_nBalls; n++)
	{
		const CBall& B = m_pBalls[n];
		fp32 lMin[3], lMax[3];
		fp32 R = B.m_RadiusStart;
		for (int i = 0; i < 3; i++)
			lMin[i] = lMax[i] = B.m_Start[i];
		if (B.m_Kind == 1)
		{
			// A segment's box spans both ends, widened by the larger radius, so it covers the
			// radii interpolated between them.
			if (B.m_RadiusEnd > R)
				R = B.m_RadiusEnd;
			for (int i = 0; i < 3; i++)
			{
				lMin[i] = std::fmin(lMin[i], B.m_End[i]);
				lMax[i] = std::fmax(lMax[i], B.m_End[i]);
			}
		}
		// A ball without a positive radius adds nothing anywhere.
		if (!(R > 0.0f))
			continue;
		int lLo[3], lHi[3];
		bool bOutside = false;
		for (int i = 0; i < 3; i++)
		{
			const fp64 Offset = (i < 2) ? 32.0 : 0.0;
			// A ball at x = 0 with radius 6 covers grid 26 to 38, blocks 3 and 4; at z = 10 it
			// covers 4 to 16, blocks 0 to 2.
			const fp64 Lo = std::floor(fp64(lMin[i]) - R + Offset), Hi = std::ceil(fp64(lMax[i]) + R + Offset);
			// Clamping alone would put a ball beyond the grid into the border blocks. The negated
			// comparisons also reject a NaN bound.
			if (!(Hi >= 0.0) || !(Lo <= 63.0))
				bOutside = true;
			lLo[i] = TruncClamp(Lo, 0, 63) >> 3;
			lHi[i] = TruncClamp(Hi, 0, 63) >> 3;
		}
		if (bOutside)
			continue;
		for (int a = lLo[0]; a <= lHi[0]; a++)
			for (int b = lLo[1]; b <= lHi[1]; b++)
				for (int c = lLo[2]; c <= lHi[2]; c++)
				{
					const int iBlock = (a << 6) | (b << 3) | c;
					// Balls are taken in rising order and enter a block at most once, so a list
					// stays sorted and cannot outgrow its 200 places.
					m_pBlockBalls[size_t(iBlock) * VAV_META_MAXBALLS + m_pBlockCount[iBlock]++] = uint8(n);
				}
	}
}

void CMetaScene::animate(fp32 _TimeStep)
{
	MSCOPE(CMetaScene::animate, VAV);
	(void)_TimeStep;
	// Returning before the counts are reset is what keeps the previous surface.
	if (m_nBalls == 0)
		return;
	for (int n = 0; n < m_nBalls; n++)
	{
		CBall& B = m_pBalls[n];
		if (B.m_Kind != 1)
			continue;
		fp32 l2 = 0.0f;
		for (int i = 0; i < 3; i++)
		{
			// Direction and inverse length are derived here, not in addSegmentBall, and value
			// needs them before the first cell is examined.
			B.m_Dir[i] = B.m_End[i] - B.m_Start[i];
			l2 += B.m_Dir[i] * B.m_Dir[i];
		}
		B.m_InvLenSqr = (l2 > 0.0f) ? 1.0f / l2 : 0.0f;
	}
	// Must come before the first cubeIndex call: value reads only the block lists, and old lists
	// would name balls of an earlier set.
	binBalls();
	m_nVertices = 0;
	m_nTriangles = 0;
	m_nCellsExamined = 0;
	m_bFull = false;
	for (int n = 0; n < m_nBalls && !m_bFull; n++)
	{
		const CBall& B = m_pBalls[n];
		// The limits -1 and 64 lie outside the accepted 1..62, so a start far off the grid is
		// skipped and not moved into a border column. A segment is searched from its start only.
		const int32 i = TruncClamp(fp64(B.m_Start[0]) + 32.0, -1, 64), j = TruncClamp(fp64(B.m_Start[1]) + 32.0, -1, 64);
		if (i < 1 || i > 62 || j < 1 || j > 62)
			continue;
		// Cells above 62 have no configuration: start the column at the top cell.
		for (int32 k = TruncClamp(B.m_Start[2], 0, 62); k >= 1; k--)
		{
			// Cells wholly inside the surface and cells finished by an earlier ball's walk both
			// give 0, so the search passes down through them. If it then meets a cell wholly
			// outside, index 255 has neighbour mask 0 and the walk ends after that one cell.
			const int32 c = cubeIndex(i, j, k);
			if (c != 0)
			{
				walk(i, j, k, c);
				break;
			}
		}
	}
	if (m_bFull && !m_bWarnedFull)
	{
		Warn(CStr("Metaball surface reached %u vertices or %u triangles, the rest is not drawn.", VAV_META_MAXVERTICES,
			VAV_META_MAXTRIANGLES));
		m_bWarnedFull = true;
	}
	// Done last, so the next run cannot reuse values computed from this run's balls; the grid
	// itself need not be cleared.
	advanceStamp();
}

} // namespace vav
