/*
 * Builds the vertex and index arrays of procedural meshes from comma-separated parameter text and
 * recomputes their normals. setParams only stores values, so a change of shape shows after the
 * next generate, which replaces both arrays through allocate and fills them. generate leaves the
 * normals at zero; finish derives them from the triangles and has to run again whenever vertices
 * move. The ocean keeps two planes instead of arrays of its own: animate displaces the working
 * plane and writes the result into the output plane, which its getters hand out.
 */
#include "VavMesh.h"
#include "NoiseHash.h"
#include "VavBezier.h"
#include "VavConvert.h"
#include "VavWaveShapes.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vav
{

namespace
{
constexpr fp64 kPi = 3.14159265358979323846;

void Warn(const CStr& _Text)
{
	// The literal is split after \xA7 because a hex escape takes every hex digit that follows, and
	// c, f, 8 and 0 would be read as part of it.
	ConsoleWrite(CStr("\xA7" "cf80WARNING: VAV: ") + _Text);
}

// The low 8 bits of the truncated value, as the generators keep tiles and counts.
uint8 TruncByte(fp32 _x)
{
	// Masking wraps instead of clamping: 300.7 becomes 44 and -1 becomes 255.
	return uint8(TruncWrap32(_x) & 255);
}

// A tessellation count below 2 would make count - 1 rings wrap (or divide by zero).
uint8 TessCount(fp32 _x)
{
	// The lower limit is applied after the wrap, so 256 turns into 0 and then into 2. The result
	// is always in 2..255.
	const uint8 n = TruncByte(_x);
	return (n < 2) ? 2 : n;
}

CVec3Dfp32 Pos(const CVavVertex& _V)
{
	return CVec3Dfp32(_V.x, _V.y, _V.z);
}

// A zero, infinite or NaN length gives the zero vector, so a degenerate triangle adds nothing to
// the sums in finish and one bad position does not spread NaN through its neighbours' normals.
void Normalise(fp32& _x, fp32& _y, fp32& _z)
{
	const fp32 l = std::sqrt(_x * _x + _y * _y + _z * _z);
	if (l > 0.0f && std::isfinite(l))
	{
		_x /= l;
		_y /= l;
		_z /= l;
	}
	else
		_x = _y = _z = 0.0f;
}

// u from the angle about z, as the sphere and the cone map it.
fp32 AngleU(fp32 _x, fp32 _y)
{
	// x is passed first, so the angle counts from the +y axis: (0, 1) gives 0.5 and (1, 0) gives
	// 0.75.
	return fp32(std::atan2(fp64(_x), fp64(_y)) / (2.0 * kPi) + 0.5);
}
} // namespace

void ParseMeshParams(const CStr& _Text, fp32* _pOut, int _n)
{
	// GetStrSep takes each piece off the front of the string, so the loop works on a copy. strtod
	// skips leading blanks, which lets the comma-and-space print formats read back, and pieces
	// beyond _n are ignored.
	CStr Text = _Text;
	for (int i = 0; i < _n; i++)
	{
		const CStr Piece = Text.GetStrSep(",");
		_pOut[i] = fp32(std::strtod(Piece.Str(), nullptr));
	}
}

// ---------------------------------------------------------------------------------
// CVavMesh
// ---------------------------------------------------------------------------------

CVavMesh::CVavMesh() : m_pVertices(nullptr), m_pIndices(nullptr), m_nVertices(0), m_nTriangles(0), m_UTile(0), m_VTile(0)
{
}

CVavMesh::~CVavMesh()
{
	release();
}

// The pointers are nulled so that a later release, by allocate or the destructor, does not delete
// the arrays twice. Pointers obtained earlier from getVertices or getIndices are dead after this
// call.
void CVavMesh::release()
{
	delete[] m_pVertices;
	delete[] m_pIndices;
	m_pVertices = nullptr;
	m_pIndices = nullptr;
	m_nVertices = 0;
	m_nTriangles = 0;
}

void CVavMesh::allocate(uint32 _nV, uint32 _nT)
{
	release();
	// At least one element is allocated even for a count of 0, so a cone of two stacks, which has
	// vertices but no triangles, still gets a valid index pointer. The zero fill matters as well:
	// the sphere writes only z for its poles and relies on x and y being 0.
	m_pVertices = new CVavVertex[_nV ? _nV : 1];
	std::memset(static_cast<void*>(m_pVertices), 0, sizeof(CVavVertex) * (_nV ? _nV : 1));
	m_pIndices = new uint16[3 * size_t(_nT ? _nT : 1)];
	std::memset(m_pIndices, 0, sizeof(uint16) * 3 * size_t(_nT ? _nT : 1));
	m_nVertices = _nV;
	m_nTriangles = _nT;
}

void CVavMesh::finish()
{
	MSCOPE(CVavMesh::finish, VAV);
	CVavVertex* pV = getVertices();
	const uint16* piT = getIndices();
	const uint32 nV = getVertexCount(), nT = getTriangleCount();
	// A plane whose parameters were rejected has no vertices, so there is nothing to do.
	if (!pV)
		return;
	// The normals double as accumulators. Without this reset each call would add to the result of
	// the previous one.
	for (uint32 i = 0; i < nV; i++)
		pV[i].nx = pV[i].ny = pV[i].nz = 0.0f;
	for (uint32 t = 0; t < nT; t++)
	{
		const uint32 a = piT[3 * t], b = piT[3 * t + 1], c = piT[3 * t + 2];
		// A triangle naming a vertex outside the array is skipped, since its positions cannot be
		// read.
		if (a >= nV || b >= nV || c >= nV)
			continue;
		const CVec3Dfp32 Pa = Pos(pV[a]);
		const CVec3Dfp32 e1 = Pa - Pos(pV[b]), e2 = Pa - Pos(pV[c]);
		fp32 nx = e1.y * e2.z - e1.z * e2.y, ny = e1.z * e2.x - e1.x * e2.z, nz = e1.x * e2.y - e1.y * e2.x;
		// Normalising before the sum gives each triangle the same weight whatever its area.
		Normalise(nx, ny, nz);
		for (uint32 v : {a, b, c})
		{
			pV[v].nx += nx;
			pV[v].ny += ny;
			pV[v].nz += nz;
		}
	}
	for (uint32 i = 0; i < nV; i++)
		Normalise(pV[i].nx, pV[i].ny, pV[i].nz);
}

// ---------------------------------------------------------------------------------
// Cube
// ---------------------------------------------------------------------------------

namespace
{
struct SCubeVertex
{
	int8 sx, sy, sz;
	uint8 u, v;
};
// Corner signs and texture coordinates. A corner appears several times because faces meeting there
// may need different texture coordinates.
const SCubeVertex g_lCubeVertices[26] = {{-1, -1, -1, 1, 0}, {1, -1, -1, 0, 0}, {-1, -1, 1, 1, 1}, {1, -1, 1, 0, 1},
	{-1, 1, -1, 0, 0}, {1, 1, -1, 1, 0}, {-1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {-1, -1, -1, 0, 0}, {1, -1, -1, 1, 0},
	{1, 1, -1, 1, 1}, {1, 1, -1, 1, 1}, {-1, 1, -1, 0, 1}, {-1, -1, -1, 0, 0}, {1, -1, 1, 1, 0}, {1, 1, -1, 0, 1},
	{1, -1, 1, 0, 0}, {-1, -1, 1, 1, 0}, {-1, 1, 1, 1, 1}, {-1, 1, 1, 1, 1}, {1, 1, 1, 0, 1}, {1, -1, 1, 0, 0},
	{-1, -1, 1, 0, 0}, {-1, 1, -1, 1, 1}, {-1, 1, -1, 1, 1}, {-1, -1, 1, 0, 0}};
// Indices into the table above, so each must stay below 26. Some vertices serve two faces: vertex
// 0 belongs to the y = -1 and the x = -1 face, so finish gives it a blend of both normals.
const uint8 g_lCubeTriangles[12][3] = {{0, 2, 3}, {3, 1, 0}, {4, 5, 7}, {7, 6, 4}, {8, 9, 10}, {11, 12, 13},
	{1, 14, 7}, {7, 15, 1}, {16, 17, 18}, {19, 20, 21}, {22, 0, 23}, {24, 6, 25}};
} // namespace

void CVavCubeMesh::generate()
{
	MSCOPE(CVavCubeMesh::generate, VAV);
	allocate(26, 12);
	for (int i = 0; i < 26; i++)
	{
		const SCubeVertex& C = g_lCubeVertices[i];
		CVavVertex& V = m_pVertices[i];
		V.x = C.sx * m_Size[0];
		V.y = C.sy * m_Size[1];
		V.z = C.sz * m_Size[2];
		V.u = C.u;
		V.v = C.v;
	}
	for (int t = 0; t < 12; t++)
		setTriangle(t, g_lCubeTriangles[t][0], g_lCubeTriangles[t][1], g_lCubeTriangles[t][2]);
}

// Names, kinds and format have one piece per parameter and the ranges two, all in the order in
// which setParams indexes its array. A new parameter has to be added to all of them at the same
// position.
CStr CVavCubeMesh::getNames() const { return "X-Size,Y-Size,Z-Size,U-Tile,V-Tile"; }
CStr CVavCubeMesh::getKinds() const { return "e,e,e,e,e"; }
CStr CVavCubeMesh::getRanges() const { return "0,i,0,i,0,i,0,i,0,i"; }
CStr CVavCubeMesh::getFormat() const { return "%f, %f, %f, %f, %f"; }

void CVavCubeMesh::setParams(const CStr& _Text)
{
	fp32 l[5];
	ParseMeshParams(_Text, l, 5);
	for (int i = 0; i < 3; i++)
		m_Size[i] = l[i];
	m_UTile = TruncByte(l[3]);
	m_VTile = TruncByte(l[4]);
}

// ---------------------------------------------------------------------------------
// Plane
// ---------------------------------------------------------------------------------

int32 CVavPlaneMesh::columns() const
{
	// generate and the ocean's animate both take their counts from here, which keeps the array
	// size and the walk in step. 4.9 gives 4 columns, and a negative value gives 0, which generate
	// rejects.
	return TruncClamp(m_WTess, 0, 1 << 30);
}

int32 CVavPlaneMesh::rows() const
{
	return TruncClamp(m_HTess, 0, 1 << 30);
}

void CVavPlaneMesh::generate()
{
	MSCOPE(CVavPlaneMesh::generate, VAV);
	// Released before the checks, so rejected parameters leave an empty mesh and not the previous
	// one.
	release();
	int iZero = -1, nZero = 0;
	for (int i = 0; i < 3; i++)
		if (m_Size[i] == 0.0f)
		{
			iZero = i;
			nZero++;
		}
	if (nZero != 1)
		return;
	const int32 W = columns(), H = rows();
	// The product is formed in 64 bits because each count can reach 2^30. 256 x 256 is just
	// accepted: its last index, 65535, still fits 16 bits.
	if (W < 2 || H < 2 || int64(W) * int64(H) > int64(VAV_MESH_MAX_VERTICES))
	{
		Warn(CStr("Plane mesh of %d x %d vertices is outside 2 x 2..%u vertices, no mesh made.", TruncClamp(m_WTess, -(1 << 30), 1 << 30),
			TruncClamp(m_HTess, -(1 << 30), 1 << 30), VAV_MESH_MAX_VERTICES));
		return;
	}
	// Each of the (W - 1) x (H - 1) cells takes two triangles, so 3 x 2 vertices make 4 triangles.
	allocate(uint32(W * H), uint32(2 * (W - 1) * (H - 1)));
	const fp64 Theta = fp64(m_UVRot) * kPi / 180.0;
	const fp32 c = fp32(std::cos(Theta)), s = fp32(std::sin(Theta));
	// The two axes the plane spans, in axis order.
	const int iA = (iZero == 0) ? 1 : 0, iB = (iZero == 2) ? 1 : 2;
	for (int32 r = 0; r < H; r++)
		for (int32 col = 0; col < W; col++)
		{
			// Both run from -0.5 to 0.5, which centres the grid. Dividing by the count minus one
			// puts the last column exactly on the edge and is why at least 2 are required.
			const fp32 a = fp32(col) / fp32(W - 1) - 0.5f, b = fp32(r) / fp32(H - 1) - 0.5f;
			fp32 p[3] = {0, 0, 0};
			p[iA] = a * m_Size[iA];
			p[iB] = b * m_Size[iB];
			CVavVertex& V = m_pVertices[r * W + col];
			V.x = p[0];
			V.y = p[1];
			V.z = p[2];
			// Turns the texture about its middle (0.5, 0.5). The corner a = b = -0.5 maps to (0,
			// 0) unrotated and to (0, 1) at 90 degrees.
			V.u = a * c + b * s + 0.5f;
			V.v = b * c - a * s + 0.5f;
		}
	uint32 t = 0;
	for (int32 r = 0; r < H - 1; r++)
		for (int32 col = 0; col < W - 1; col++)
		{
			// The two triangles share the diagonal from the next row's left vertex to this row's
			// right one. With W = 3 the first cell gives (3, 1, 0) and (3, 4, 1).
			setTriangle(t++, W * (r + 1) + col, W * r + col + 1, W * r + col);
			setTriangle(t++, W * (r + 1) + col, W * (r + 1) + col + 1, W * r + col + 1);
		}
}

CStr CVavPlaneMesh::getNames() const { return "X-Size,Y-Size,Z-Size,W-Tesselation,H-Tesselation,U-Tile,V-Tile,UV-Rot"; }
CStr CVavPlaneMesh::getKinds() const { return "e,e,e,e,e,e,e,e"; }
CStr CVavPlaneMesh::getRanges() const { return "0,i,0,i,0,i,0,32,0,32,0,i,0,i,0,360"; }
CStr CVavPlaneMesh::getFormat() const { return "%f, %f, %f, %f, %f, %f, %f, %f"; }

void CVavPlaneMesh::setParams(const CStr& _Text)
{
	fp32 l[8];
	ParseMeshParams(_Text, l, 8);
	for (int i = 0; i < 3; i++)
		m_Size[i] = l[i];
	m_WTess = l[3];
	m_HTess = l[4];
	m_UTile = TruncByte(l[5]);
	m_VTile = TruncByte(l[6]);
	m_UVRot = l[7];
}

// ---------------------------------------------------------------------------------
// Sphere
// ---------------------------------------------------------------------------------

void CVavSphereMesh::generate()
{
	MSCOPE(CVavSphereMesh::generate, VAV);
	// The fields are public and can be set without setParams, so the minimum of 2 is enforced here
	// again.
	const uint32 Ws = (m_WTess < 2) ? 2 : m_WTess, Hs = (m_HTess < 2) ? 2 : m_HTess;
	// Two poles plus Hs - 1 rings. Even 255 x 255 gives 64772 vertices, within the 16-bit indices.
	// Ws = 4 and Hs = 3 give 10 vertices and 16 triangles: 4 at each pole and 8 between the rings.
	allocate(Ws * (Hs - 1) + 2, 2 * Ws * (Hs - 1));
	m_pVertices[0].z = m_HRadius;
	m_pVertices[1].z = -m_HRadius;
	for (uint32 i = 1; i < Hs; i++)
	{
		// Ring i lies at angle Phi from the +z pole; 0 and Hs are left out because they are the
		// poles themselves.
		const fp64 Phi = fp64(i) * kPi / fp64(Hs);
		const fp32 Rho = fp32(std::sin(Phi) * m_WRadius), z = fp32(std::cos(Phi) * m_HRadius);
		for (uint32 j = 0; j < Ws; j++)
		{
			const fp64 Theta = 2.0 * kPi * fp64(j) / fp64(Ws);
			CVavVertex& V = m_pVertices[2 + (i - 1) * Ws + j];
			V.x = fp32(Rho * std::cos(Theta));
			V.y = fp32(Rho * std::sin(Theta));
			V.z = z;
			V.u = AngleU(V.x, V.y);
			const fp64 Len = std::sqrt(fp64(V.x) * V.x + fp64(V.y) * V.y + fp64(V.z) * V.z);
			// The arcsine spans a quarter turn either way, so v stays in 0.25..0.75. The clamp
			// keeps a ratio rounded just past 1 from giving NaN, and 0.5 covers a sphere with both
			// radii 0.
			V.v = (Len > 0.0) ? fp32(std::asin(std::fmax(-1.0, std::fmin(1.0, V.z / Len))) / (2.0 * kPi) + 0.5) : 0.5f;
		}
	}
	// Vertex index on ring _k, past the two poles. The modulo joins the last slice to the first,
	// as no extra seam vertex is stored.
	auto R = [Ws](uint32 _k, uint32 _j) { return 2 + _k * Ws + (_j % Ws); };
	uint32 t = 0;
	for (uint32 j = 0; j < Ws; j++)
		setTriangle(t++, R(0, j), 0, R(0, j + 1));
	for (uint32 k = 1; k + 1 < Hs; k++)
		for (uint32 j = 0; j < Ws; j++)
		{
			setTriangle(t++, R(k, j), R(k - 1, j), R(k - 1, j + 1));
			setTriangle(t++, R(k, j), R(k - 1, j + 1), R(k, j + 1));
		}
	// With Hs = 2 there is a single ring: the loop between rings does not run, and both pole fans
	// use ring 0.
	for (uint32 j = 0; j < Ws; j++)
		setTriangle(t++, 1, R(Hs - 2, j), R(Hs - 2, j + 1));
}

CStr CVavSphereMesh::getNames() const { return "W-Radius,H-Radius,W-Tesselation,H-Tesselation,U-Tile,V-Tile"; }
CStr CVavSphereMesh::getKinds() const { return "e,e,e,e,e,e"; }
CStr CVavSphereMesh::getRanges() const { return "0,i,0,i,0,32,0,32,0,i,0,i"; }
CStr CVavSphereMesh::getFormat() const { return "%f, %f, %d, %d, %d, %d"; }

void CVavSphereMesh::setParams(const CStr& _Text)
{
	fp32 l[6];
	ParseMeshParams(_Text, l, 6);
	m_WRadius = l[0];
	m_HRadius = l[1];
	m_WTess = TessCount(l[2]);
	m_HTess = TessCount(l[3]);
	m_UTile = TruncByte(l[4]);
	m_VTile = TruncByte(l[5]);
}

// ---------------------------------------------------------------------------------
// Cone
// ---------------------------------------------------------------------------------

void CVavConeMesh::generate()
{
	MSCOPE(CVavConeMesh::generate, VAV);
	const uint32 Ws = (m_WTess < 2) ? 2 : m_WTess, Hs = (m_HTess < 2) ? 2 : m_HTess;
	// Without poles, Hs - 1 rings have Hs - 2 bands between them, so Hs = 2 yields one ring and no
	// triangles.
	allocate(Ws * (Hs - 1), 2 * Ws * (Hs - 2));
	const CFastBezier Profile(m_Radius[0], m_Radius[1], m_Radius[2], m_Radius[3]);
	for (uint32 i = 1; i < Hs; i++)
	{
		// t stays strictly between 0 and 1, so neither end of the profile gets a ring. Hs = 4
		// places rings at t = 0.25, 0.5 and 0.75, which is z = 1/8, 1/4 and 3/8 of the length.
		const fp32 t = fp32(i) / fp32(Hs);
		const fp32 r = Profile.interpolate(t), z = t * m_Length / 2.0f;
		for (uint32 j = 0; j < Ws; j++)
		{
			const fp64 Theta = 2.0 * kPi * fp64(j) / fp64(Ws);
			CVavVertex& V = m_pVertices[(i - 1) * Ws + j];
			V.x = fp32(r * std::cos(Theta));
			V.y = fp32(r * std::sin(Theta));
			V.z = z;
			V.u = AngleU(V.x, V.y);
			V.v = t;
		}
	}
	auto R = [Ws](uint32 _k, uint32 _j) { return _k * Ws + (_j % Ws); };
	uint32 t = 0;
	for (uint32 k = 1; k + 1 < Hs; k++)
		for (uint32 j = 0; j < Ws; j++)
		{
			setTriangle(t++, R(k, j), R(k - 1, j), R(k - 1, j + 1));
			setTriangle(t++, R(k, j), R(k - 1, j + 1), R(k, j + 1));
		}
}

CStr CVavConeMesh::getNames() const
{
	return "Length,Radius 1,Radius 2,Radius 3,Radius 4,W-Tesselation,H-Tesselation,U-Tile,V-Tile";
}
CStr CVavConeMesh::getKinds() const { return "e,e,e,e,e,e,e,e,e"; }
CStr CVavConeMesh::getRanges() const { return "0,i,0,i,0,i,0,i,0,i,0,32,0,32,0,i,0,i"; }
CStr CVavConeMesh::getFormat() const { return "%f, %f, %f, %f, %f, %f, %f, %f, %f"; }

void CVavConeMesh::setParams(const CStr& _Text)
{
	fp32 l[9];
	ParseMeshParams(_Text, l, 9);
	m_Length = l[0];
	for (int i = 0; i < 4; i++)
		m_Radius[i] = l[1 + i];
	m_WTess = TessCount(l[5]);
	m_HTess = TessCount(l[6]);
	m_UTile = TruncByte(l[7]);
	m_VTile = TruncByte(l[8]);
}

// ---------------------------------------------------------------------------------
// Gerstner ocean
// ---------------------------------------------------------------------------------

CVavGerstnerOcean::CVavGerstnerOcean()
	: m_Size{0, 0, 0}, m_WTess(0), m_HTess(0), m_pOutput(new CVavPlaneMesh), m_pWorking(new CVavPlaneMesh),
	  m_pNoise(new CNoiseHash), m_Time(0.0f)
{
	// Amplitude and wavelength shrink together, so the four waves are equally steep.
	addWave(CVec3Dfp32(2, 1, 0), 150.0f, 1.75f, 1.0f, 0.0f);
	addWave(CVec3Dfp32(1, 3, 0), 112.5f, 1.3125f, 1.0f, 0.0f);
	addWave(CVec3Dfp32(3, 1, 0), 75.0f, 0.875f, 1.0f, 0.0f);
	addWave(CVec3Dfp32(1, 4, 0), 37.5f, 0.4375f, 1.0f, 0.0f);
}

CVavGerstnerOcean::~CVavGerstnerOcean()
{
	delete m_pOutput;
	delete m_pWorking;
	delete m_pNoise;
}

void CVavGerstnerOcean::addWave(const CVec3Dfp32& _Dir, fp32 _WaveLength, fp32 _Amplitude, fp32 _Phase, fp32 _Bias)
{
	CWave W;
	W.m_Dir = _Dir;
	W.m_Dir.Normalize();
	W.m_k = fp32(2.0 * kPi / fp64(_WaveLength));
	W.m_WaveVec = W.m_Dir * W.m_k;
	W.m_Amplitude = _Amplitude;
	// Deep-water dispersion: long waves have a lower angular frequency. A wavelength of 150 gives
	// k = 0.0419 and omega = 0.641.
	W.m_Omega = std::sqrt(9.81f * W.m_k);
	W.m_Phase = _Phase;
	W.m_Bias = _Bias;
	m_lWaves.push_back(W);
}

void CVavGerstnerOcean::generate()
{
	MSCOPE(CVavGerstnerOcean::generate, VAV);
	// The closing 0 is the plane's eighth parameter, its texture rotation, which the ocean does
	// not have.
	const CStr Params("%f,%f,%f,%f,%f,%f,%f,0", fp64(m_Size[0]), fp64(m_Size[1]), fp64(m_Size[2]), fp64(m_WTess),
		fp64(m_HTess), fp64(m_UTile), fp64(m_VTile));
	for (CVavPlaneMesh* pPlane : {m_pOutput, m_pWorking})
	{
		pPlane->setParams(Params);
		// The parameters as read, not as printed (the text rounds to six decimals).
		for (int i = 0; i < 3; i++)
			pPlane->m_Size[i] = m_Size[i];
		pPlane->m_WTess = m_WTess;
		pPlane->m_HTess = m_HTess;
		pPlane->generate();
	}
}

fp32 CVavGerstnerOcean::walkCoordinate(int _Axis, int32 _i) const
{
	// Each step adds Size / Tesselation and truncates, as the walk does row by row.
	const fp32 Step = m_Size[_Axis] / ((_Axis == 0) ? m_WTess : m_HTess);
	// Repeats the walk of animate step by step. Size 100 with 32 columns has a step of 3.125 and
	// gives 0, 3, 6, 9, because the fraction is dropped at each step. Both walks have to change
	// together.
	fp32 c = 0.0f;
	for (int32 n = 0; n < _i; n++)
		c = fp32(TruncClamp(c + Step, -(1 << 30), 1 << 30));
	return c;
}

void CVavGerstnerOcean::animate(fp32 _TimeStep)
{
	MSCOPE(CVavGerstnerOcean::animate, VAV);
	m_Time += _TimeStep;
	const int32 W = m_pWorking->columns(), H = m_pWorking->rows();
	CVavVertex* pWork = m_pWorking->getVertices();
	CVavVertex* pOut = m_pOutput->getVertices();
	// The pointers are tested first, so the counts are multiplied only for a grid that generate
	// has accepted.
	if (!pWork || !pOut || W < 2 || H < 2 || uint32(W * H) != m_pWorking->getVertexCount() ||
		m_pOutput->getVertexCount() != m_pWorking->getVertexCount())
		return;
	const fp32 t = m_Time;
	const fp32 StepX = m_Size[0] / m_WTess, StepY = m_Size[1] / m_HTess;
	// The grid is walked by index: W x H points, each coordinate the previous one plus
	// the step, truncated, so a step below 1 or a fractional one cannot run away.
	fp32 y = 0.0f;
	for (int32 r = 0; r < H; r++)
	{
		fp32 x = 0.0f;
		const fp32 yc = y - m_Size[1] / 2.0f;
		for (int32 c = 0; c < W; c++)
		{
			const fp32 xc = x - m_Size[0] / 2.0f;
			CVec3Dfp32 D(0, 0, 0);
			fp32 E = 0.0f;
			for (const CWave& Wv : m_lWaves)
			{
				// The phase grows with the distance along the wave direction and falls with time,
				// so crests travel along m_Dir.
				const fp32 Phi = Wv.m_WaveVec.x * xc + Wv.m_WaveVec.y * yc - Wv.m_Omega * t + Wv.m_Phase;
				const fp32 s1 = 1.5f * (smooth(Phi, Wv.m_Bias, 0.0f, 0.0f) - 0.5f);
				const fp32 s2 = -1.5f * (smooth(Phi / 2.0f + fp32(kPi / 2.0), Wv.m_Bias, 0.0f, 0.0f) - 0.5f);
				D += Wv.m_Dir * (Wv.m_Amplitude * s1);
				E += Wv.m_Amplitude * s2;
			}
			CVavVertex& V = pWork[r * W + c];
			// Reads V before it is overwritten below, so the noise is sampled at the vertex
			// position left by the previous frame, or by generate on the first one.
			const fp32 n = m_pNoise->turbulence((2.0f * t + V.x) * 0.05f, V.y * 0.05f, 2.0f * t * 0.05f, 4);
			V.x = xc - D.x;
			V.y = yc - D.y;
			V.z = E + 5.0f + 2.0f * n;
			x = fp32(TruncClamp(x + StepX, -(1 << 30), 1 << 30));
		}
		y = fp32(TruncClamp(y + StepY, -(1 << 30), 1 << 30));
	}
	// The output below is offset along these normals, so they must be computed from the moved
	// positions first.
	m_pWorking->finish();
	const uint32 nV = m_pWorking->getVertexCount();
	for (uint32 i = 0; i < nV; i++)
	{
		const CVavVertex& S = pWork[i];
		CVavVertex& O = pOut[i];
		O.x = S.x + 4.0f * S.nx;
		O.y = S.y + 4.0f * S.ny;
		// The 5 removes the base height added above. With h the height over that base this is h x
		// (h + 5) / 4: h = 2 gives 3.5 and h = -2 gives -1.5, so crests rise further than troughs
		// sink.
		O.z = (S.z - 5.0f) * S.z * 0.25f;
		O.u = S.u;
		O.v = S.v;
	}
	m_pOutput->finish();
}

CStr CVavGerstnerOcean::getNames() const { return "X-Size,Y-Size,Z-Size,W-Tesselation,H-Tesselation,U-Tile,V-Tile"; }
CStr CVavGerstnerOcean::getKinds() const { return "e,e,e,e,e,e,e"; }
CStr CVavGerstnerOcean::getRanges() const { return "0,i,0,i,0,i,0,32,0,32,0,i,0,i"; }
CStr CVavGerstnerOcean::getFormat() const { return "%f, %f, %f, %f, %f, %f, %f"; }

void CVavGerstnerOcean::setParams(const CStr& _Text)
{
	fp32 l[7];
	ParseMeshParams(_Text, l, 7);
	for (int i = 0; i < 3; i++)
		m_Size[i] = l[i];
	m_WTess = l[3];
	m_HTess = l[4];
	m_UTile = TruncByte(l[5]);
	m_VTile = TruncByte(l[6]);
}

// ---------------------------------------------------------------------------------

CVavMesh* CreateMesh(int32 _MeshType)
{
	// The new mesh is empty and belongs to the caller, who has to call setParams and then
	// generate.
	switch (_MeshType)
	{
	case 0: return new CVavCubeMesh;
	case 1: return new CVavPlaneMesh;
	case 2: return new CVavSphereMesh;
	case 3: return new CVavGerstnerOcean;
	case 4: return new CVavConeMesh;
	default: return nullptr;
	}
}

} // namespace vav
