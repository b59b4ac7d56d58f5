// Light maps of the compiler's BSP model: every lit polygon face and every lit
// spline-brush face gets one RGB_FLOAT image of the light the tracer's lights bring to
// it, sampled on a supersampled grid laid on the face and halved down to the stored
// size, with the model's ambient colour as floor.
//
// A face is lit in two halves. The work half (LightPolygonFace, LightSplineFace) only
// reads the model and the surfaces, traces through the tracer (a view of its own on a
// worker thread) and leaves everything it makes in a CFaceResult: the finished map, its
// texel size, the log lines in order and the debug wires. The commit half
// (CommitPolygonFace, CommitSplineFace) runs on the calling thread in face order: it
// writes the face's fields, appends the map and its info record, writes the log lines
// and draws the wires. So the model, the log and the progress come out the same for any
// number of workers, and the direct forms (Light_BuildFace, Light_BuildSplineFace) are
// the two halves run back to back.
//
// What a work half must not do on a worker thread: copy a smart pointer or a string of
// the model or its surfaces (their reference counts are not atomic), log, report
// progress, or touch the debug capture. Surface settings (the lighting flag, the texel
// size that "LIGHTMAPRES" gives, the base frame check) are therefore read once, on the
// calling thread, into a CSurfaceTable.
#include "XWBSPModel.h"
#include "XWBSP_LightOcttree.h"
#include "XWBSP_LightSample.h"
#include "XWTracer.h"
#include "ZDK_Workers.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "MRTC_WorkerPool.h"

#include <atomic>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

static_assert(sizeof(CVec3Dfp32) == 3 * sizeof(fp32), "RGB_FLOAT texels are read as CVec3Dfp32 arrays");

namespace
{
const char* const g_pFaceFunc = "Light_BuildFace";

[[noreturn]] void Raise(const CXR_BSP_Model* _pModel, const char* _pFunction, const CStr& _Message)
{
	throw CCException(_pModel, _pFunction, MRTC_LOCATION, _Message.Str(), 0);
}

CVec3Dfp64 ToD(const CVec3Dfp32& _v)
{
	return CVec3Dfp64(_v.x, _v.y, _v.z);
}

CVec3Dfp32 ToF(const CVec3Dfp64& _v)
{
	return CVec3Dfp32(fp32(_v.x), fp32(_v.y), fp32(_v.z));
}

CVec3Dfp64 Cross(const CVec3Dfp64& _a, const CVec3Dfp64& _b)
{
	CVec3Dfp64 c;
	_a.CrossProduct(_b, c);
	return c;
}

CVec3Dfp64 Normalised(CVec3Dfp64 _v)
{
	_v.Normalize();
	return _v;
}

// The locked memory of an image, unlocked again on every exit.
class CImageLock
{
	CImage* m_pImage;

public:
	uint8* m_pMem;
	explicit CImageLock(CImage* _pImage) : m_pImage(_pImage), m_pMem(static_cast<uint8*>(_pImage->Lock())) {}
	~CImageLock()
	{
		if (m_pMem)
			m_pImage->Unlock();
	}
	CImageLock(const CImageLock&) = delete;
	CImageLock& operator=(const CImageLock&) = delete;
	CVec3Dfp32* Row(int _y) const { return reinterpret_cast<CVec3Dfp32*>(m_pMem + size_t(_y) * size_t(m_pImage->GetModulo())); }
};

// A bound pushed on a tracer (with its objects begun) for the length of a scope.
class CBoundScope
{
	CZdk_Tracer* m_pTracer;
	bool m_bBegun;

public:
	CBoundScope(CZdk_Tracer* _pTracer, const CBox3Dfp32& _Box, bool _bBegin) : m_pTracer(_pTracer), m_bBegun(_bBegin)
	{
		m_pTracer->PushBound(_Box);
		if (m_bBegun)
			m_pTracer->BeginBoundObjects();
	}
	~CBoundScope()
	{
		if (m_bBegun)
			m_pTracer->EndBoundObjects();
		m_pTracer->PopBound();
	}
	CBoundScope(const CBoundScope&) = delete;
	CBoundScope& operator=(const CBoundScope&) = delete;
};

// Whether the point lies in space the light passes: a leaf whose medium has "vis". Solid
// space, node 0, where the solid leaves were cut off the tree, does not, as for the
// tracer's line tests. A model without a tree has no walls.
bool InVisSpace(CXR_BSP_Model& _Model, const CVec3Dfp64& _p)
{
	if (_Model.m_lNodes.Len() < 2)
		return true;
	return _Model.GetLeaf(_p) != 0 && (_Model.GetMedium(_p) & XW_MEDIUM_VIS) != 0;
}

// A new black light map of _w x _h texels.
TPtr<CImage> NewLightMap(int _w, int _h)
{
	TPtr<CImage> spImage = new CImage;
	if (!spImage)
		ThrowMemError_static(g_pFaceFunc);
	spImage->Create(_w, _h, IMAGE_FORMAT_RGB_FLOAT, XW_LIGHTMAP_MEMMODEL);
	Light_FillNoise(spImage, 0.0f);
	return spImage;
}

// ---------------------------------------------------------------------------------
// What the work half of a face leaves for its commit.
// ---------------------------------------------------------------------------------
class CFaceEvent
{
public:
	CStr m_Line;            // a line for the system log, or
	bool m_bOwnFaceMissing; // Light_CalcNormal did not find the face at its own vertex
};

class CFaceWire
{
public:
	CVec3Dfp32 m_p0, m_p1;
	uint32 m_Color;
};

class CFaceResult
{
public:
	TPtr<CImage> m_spMap;     // the finished map; null when the face gets none
	int32 m_TexelSize = 0;    // the info record's byte
	fp32 m_LMMapping[4] = {}; // spline faces: scale s, scale t, offset s, offset t
	std::vector<CFaceEvent> m_lEvents;
	std::vector<CFaceWire> m_lWires;

	void Log(const CStr& _Line) { m_lEvents.push_back(CFaceEvent{_Line, false}); }
	void OwnFaceMissing() { m_lEvents.push_back(CFaceEvent{CStr(), true}); }
	void Wire(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, uint32 _Color) { m_lWires.push_back(CFaceWire{ToF(_p0), ToF(_p1), _Color}); }

	// The log lines and wires, on the calling thread.
	void Replay(CXR_BSP_Model& _Model)
	{
		for (const CFaceEvent& E : m_lEvents)
		{
			if (!E.m_bOwnFaceMissing)
				LogToSystemLog(E.m_Line);
			else if (_Model.m_nLightNormalLogs < 99)
			{
				_Model.m_nLightNormalLogs++;
				LogToSystemLog("(Light_CalcNormal) _this_ face not added.");
			}
		}
		if (_Model.m_spCapture)
			for (const CFaceWire& W : m_lWires)
				_Model.m_spCapture->Render_Wire(W.m_p0, W.m_p1, CPixel32(W.m_Color));
		m_lEvents.clear();
		m_lWires.clear();
	}
};

// ---------------------------------------------------------------------------------
// The surface settings the faces read, taken on the calling thread.
// ---------------------------------------------------------------------------------
class CSurfaceInfo
{
public:
	bool m_bKnown = false;    // filled in
	bool m_bLighting = false; // XW_SURFFLAGS_LIGHTING
	int32 m_TexelSize = 1;    // trunc(texel size x "LIGHTMAPRES"), at least 1
};

class CSurfaceTable
{
public:
	std::vector<CSurfaceInfo> m_lInfo; // per surface of the model

	// Reads the surface once: its lighting flag and, for a lit one, its texel size
	// (warning when it truncates below 1) and its base frame (whose absence raises the
	// surface's own error). An index outside the model's list, or a missing surface,
	// raises an error naming the face.
	const CSurfaceInfo& Get(CXR_BSP_Model& _Model, int _iSurface, fp32 _LightMapRes, const CStr& _FaceName)
	{
		if (_iSurface < 0 || _iSurface >= _Model.m_lspSurfaces.Len() || !_Model.m_lspSurfaces[_iSurface])
			Raise(&_Model, g_pFaceFunc, CStr("%s names surface %d; the model has %d surfaces.", _FaceName.Str(), _iSurface,
				_Model.m_lspSurfaces.Len()));
		if (int(m_lInfo.size()) < _Model.m_lspSurfaces.Len())
			m_lInfo.resize(size_t(_Model.m_lspSurfaces.Len()));
		CSurfaceInfo& Info = m_lInfo[size_t(_iSurface)];
		if (Info.m_bKnown)
			return Info;
		CXW_Surface* pSurface = _Model.m_lspSurfaces[_iSurface];
		Info.m_bLighting = (pSurface->m_Flags & XW_SURFFLAGS_LIGHTING) != 0;
		if (Info.m_bLighting)
		{
			fp64 Factor = 1.0;
			if (pSurface->m_spKeys)
			{
				const int iKey = pSurface->m_spKeys->GetKeyIndex("LIGHTMAPRES");
				if (iKey >= 0)
					Factor = pSurface->m_spKeys->GetKeyValue(iKey).Val_fp8();
			}
			const fp64 Size = fp64(_LightMapRes) * Factor;
			if (!(Size >= 1.0))
			{
				// A size that truncates to 0 would divide by zero.
				LogToSystemLog(CStr("WARNING: Light-map texel size %.3f x LIGHTMAPRES %.3f of surface %s is below 1: 1 is used.",
					fp64(_LightMapRes), Factor, pSurface->m_Name.Str()));
				Info.m_TexelSize = 1;
			}
			else
				// Far past the byte of the info record: the face that uses it says so.
				Info.m_TexelSize = int32(std::min(Size, 65536.0));
			pSurface->GetBaseFrame();
		}
		Info.m_bKnown = true;
		return Info;
	}
};

// ---------------------------------------------------------------------------------
// A worker's working state: its tracer (a view on a worker thread) and the scratch of
// the face it lights. Nothing here is shared with another worker.
// ---------------------------------------------------------------------------------
class CFaceWorker
{
public:
	TPtr<CZdk_Tracer> m_spView; // held when the worker made a view
	CZdk_Tracer* m_pTracer = nullptr;
	std::vector<CVec3Dfp64> m_lVertices, m_lVertexNormals;
	std::vector<CVec2Dfp32> m_lST;
	std::vector<CVec3Dfp64> m_lPositions, m_lNormals;
};

// The settings of one lighting run.
class CLightRun
{
public:
	fp32 m_LightMapRes;
	int m_MultiSample;
	CVec3Dfp32 m_Ambient;
};

// The lights of the worker's current bound onto the image (the samples row by row),
// creating the image on the first light that passes _Accept. Answers the image or null.
template <class TAccept>
TPtr<CImage> TraceLights(const CXR_BSP_Model& _Model, CZdk_Tracer* _pTracer, const CFaceWorker& _W, int _w, int _h, bool _bByRows, TAccept _Accept)
{
	TPtr<CImage> spImage;
	const int nLights = _pTracer->GetNumBoundLights();
	const CZdk_Tracer_Light* pLights = _pTracer->GetBoundLights();
	for (int l = 0; l < nLights && pLights; l++)
	{
		const CZdk_Tracer_Light& Light = pLights[l];
		if (!_Accept(Light))
			continue;
		if (!spImage)
			spImage = NewLightMap(_w, _h);
		if (int64(spImage->GetWidth()) * spImage->GetHeight() > int64(_W.m_lPositions.size()))
			Raise(&_Model, g_pFaceFunc, "Internal error. (ALM)");
		CImageLock Lock(spImage);
		if (!Lock.m_pMem)
			Raise(&_Model, g_pFaceFunc, "Internal error. (ALM)");
		fp32 MaxIntensity = 0.0f;
		const bool bContiguous = spImage->GetModulo() == _w * int(sizeof(CVec3Dfp32));
		if (!_bByRows && bContiguous)
			Light_TraceSamples(_pTracer, Light, Lock.Row(0), _W.m_lNormals.data(), _W.m_lPositions.data(), _w * _h, MaxIntensity,
				nullptr);
		else
			for (int y = 0; y < _h; y++)
				Light_TraceSamples(_pTracer, Light, Lock.Row(y), _W.m_lNormals.data() + size_t(y) * size_t(_w),
					_W.m_lPositions.data() + size_t(y) * size_t(_w), _w, MaxIntensity, nullptr);
	}
	return spImage;
}

// Steps 14 and 15 of either face kind: a dark map is dropped, a face left without one
// gets a black one, and the map is halved to its stored size and floored.
TPtr<CImage> FinishMap(TPtr<CImage> _spImage, int _w, int _h, const CLightRun& _Run)
{
	if (_spImage && Light_GetMaximumIntensity(_spImage) < XW_LIGHTMAP_DARK)
		_spImage = nullptr;
	if (!_spImage)
		_spImage = NewLightMap(_w, _h);
	return Light_ScaleDown(_spImage, _Run.m_MultiSample, _Run.m_Ambient);
}

CStr FaceName(int _iFace)
{
	return CStr("Face %d", _iFace);
}

CStr SplineFaceName(int _iBrush, int _iFace)
{
	return CStr("Face %d of spline brush %d", _iFace, _iBrush);
}

void CheckTexelByte(const CXR_BSP_Model& _Model, int _TexelSize, const CStr& _FaceName)
{
	if (_TexelSize > XW_LIGHTMAP_MAXTEXELSIZE)
		Raise(&_Model, g_pFaceFunc,
			CStr("%s: light-map texel size %d does not fit the info record's byte (at most %d); lower the texel size or "
				 "the surface's LIGHTMAPRES.",
				_FaceName.Str(), _TexelSize, int(XW_LIGHTMAP_MAXTEXELSIZE)));
}

// The next light-map index of the model, checked against the 16-bit face fields.
int NextLightMapIndex(const CXR_BSP_Model& _Model, const CStr& _FaceName)
{
	const int iInfo = _Model.m_lLightMapInfo.Len();
	if (iInfo > XW_BSP_MAXINDEX16)
		Raise(&_Model, g_pFaceFunc,
			CStr("%s: light map %d does not fit the 16-bit light-map index of a face (at most %d maps a model).",
				_FaceName.Str(), iInfo, int(XW_BSP_MAXINDEX16) + 1));
	return iInfo;
}

void AppendMap(CXR_BSP_Model& _Model, CFaceResult& _R)
{
	CBSP_LightMapInfo Info;
	Info.m_CoordBias = uint8(_R.m_TexelSize);
	_Model.m_lLightMapInfo.Add(Info);
	_Model.m_lspLightMaps.Add(_R.m_spMap);
	_R.m_spMap = nullptr;
	if (_Model.m_lLightMapInfo.Len() != _Model.m_lspLightMaps.Len())
		Raise(&_Model, g_pFaceFunc, "Internal error.");
}

// ---------------------------------------------------------------------------------
// Polygon faces
// ---------------------------------------------------------------------------------
void LightPolygonFace(CXR_BSP_Model& _Model, CFaceWorker& _W, const CSurfaceTable& _Surfaces, const CLightRun& _Run,
	int _iFace, CFaceResult& _R)
{
	// 2, 3. Only visible faces of lit surfaces get a map (the two tests in either order
	// end the same way; the surfaces of invisible faces are not read).
	const CBSP_FaceZdk& Face = _Model.m_lFaces[_iFace];
	if (!(Face.m_Flags & XW_BSPFACE_VISIBLE))
		return;
	const CSurfaceInfo& Surface = _Surfaces.m_lInfo[size_t(Face.m_iSurface)];
	if (!Surface.m_bLighting)
		return;
	const int nV = int(Face.m_nVertices), iiV = int(Face.m_iiVertices);
	const int nAllV = _Model.m_lVertices.Len();
	// A face that the run check reported as bad is left without a map.
	if (iiV + nV > _Model.m_liVertices.Len())
		return;
	for (int v = 0; v < nV; v++)
		if (int64(_Model.m_liVertices[iiV + v]) >= nAllV)
			return;
	if (Face.m_iMapping >= _Model.m_lMappings.Len() || Face.m_iPlane >= _Model.m_lPlanes.Len())
		Raise(&_Model, g_pFaceFunc, CStr("Face %d names mapping %d and plane %d; the model has %d and %d.", _iFace,
			int(Face.m_iMapping), int(Face.m_iPlane), _Model.m_lMappings.Len(), _Model.m_lPlanes.Len()));

	// 4. Positions, light-map coordinates and smoothed normals, sized by the face.
	const CXR_PlaneMapping& Mapping = _Model.m_lMappings[Face.m_iMapping];
	const CVec3Dfp64 U = ToD(Mapping.m_U), V = ToD(Mapping.m_V);
	const fp64 U2 = U.LengthSqr(), V2 = V.LengthSqr();
	_W.m_lVertices.resize(size_t(nV));
	_W.m_lVertexNormals.resize(size_t(nV));
	_W.m_lST.resize(size_t(nV));
	for (int v = 0; v < nV; v++)
	{
		const CVec3Dfp64& P = _Model.m_lVertices[int(_Model.m_liVertices[iiV + v])];
		_W.m_lVertices[size_t(v)] = P;
		_W.m_lST[size_t(v)] = CVec2Dfp32(fp32(U.Dot(P) / U2 + Mapping.m_UOffset), fp32(V.Dot(P) / V2 + Mapping.m_VOffset));
		bool bMissing = false;
		_W.m_lVertexNormals[size_t(v)] = _Model.Light_CalcNormal(_iFace, v, &bMissing);
		if (bMissing)
			_R.OwnFaceMissing();
	}

	// 5. The face's bound.
	CBox3Dfp64 VBox(CVec3Dfp64(0, 0, 0), CVec3Dfp64(0, 0, 0));
	CalcBoundBox(_W.m_lVertices.data(), nV, VBox);
	const CBox3Dfp32 Bound(ToF(VBox.m_Min) - CVec3Dfp32(8, 8, 8), ToF(VBox.m_Max) + CVec3Dfp32(8, 8, 8));
	CBoundScope Scope(_W.m_pTracer, Bound, true);

	// 6, 7. Extents and size.
	CVec2Dfp32 STMin, STMax;
	CalcBoundBox2D(_W.m_lST.data(), nV, STMin, STMax);
	const CPlane3Dfp64& Plane = _Model.m_lPlanes[Face.m_iPlane];
	const CVec3Dfp64 N = Plane.n;
	const fp64 d = Plane.d;
	int nS = 0, nT = 0;
	const int TexelSize = Light_GetLightmapSize(Surface.m_TexelSize, fp64(STMax.x) - fp64(STMin.x), fp64(STMax.y) - fp64(STMin.y), nS, nT);
	CheckTexelByte(_Model, TexelSize, FaceName(_iFace));

	// 8. Where texel (x, y) lies: axes in the face plane along which s and t grow by 1.
	CLightMapFrame Frame;
	Light_CalcLightMapFrame(Mapping, N, d, STMin, _W.m_lVertices.data(), nV, [&](const CStr& _Line) { _R.Log(_Line); }, Frame);
	CVec3Dfp64 Up = Frame.m_Xu, Vp = Frame.m_Xv, Origin = Frame.m_Origin;

	// 10. The sample grid: k x k samples a texel, centred on the texel's point.
	const int a = _Run.m_MultiSample, k = 1 << a;
	Up = Up * fp64(TexelSize);
	Vp = Vp * fp64(TexelSize);
	if (a > 0)
	{
		Origin = Origin - (Up + Vp) * (fp64(k - 1) / fp64(2 * k));
		Up = Up * (1.0 / fp64(k));
		Vp = Vp * (1.0 / fp64(k));
	}
	const int W = nS * k, H = nT * k;
	_W.m_lPositions.resize(size_t(W) * size_t(H));
	_W.m_lNormals.resize(size_t(W) * size_t(H));

	// 11. Each sample's normal; a sample whose front lies in a wall is pulled into the
	// polygon.
	const bool bWires = _Model.m_spCapture != nullptr;
	for (int y = 0; y < H; y++)
		for (int x = 0; x < W; x++)
		{
			CVec3Dfp64 P = Origin + Up * fp64(x) + Vp * fp64(y);
			const CVec3Dfp64 Normal = Normalised(Light_InterpolateNormal(_W.m_lVertexNormals.data(), _W.m_lVertices.data(), nV, P));
			if (!InVisSpace(_Model, P + N * 0.01))
				P = CXR_BSP_Model::Light_ClampToPolygon(_W.m_lVertices.data(), nV, P, N);
			const size_t i = size_t(y) * size_t(W) + size_t(x);
			_W.m_lPositions[i] = P;
			_W.m_lNormals[i] = Normal;
			if (bWires)
				_R.Wire(P, P + Normal, 0xff00ffff);
		}

	// 12, 13. Every light of the bound onto one image; point lights that cannot reach
	// the face are skipped first.
	CVec3Dfp64 Centre;
	fp64 Radius = 0.0;
	_Model.Light_GetFaceBound(_iFace, Centre, Radius);
	const bool bBothSides = (Face.m_Flags & XW_BSPFACE_TRANSPARENT) != 0;
	TPtr<CImage> spImage = TraceLights(_Model, _W.m_pTracer, _W, W, H, false, [&](const CZdk_Tracer_Light& _Light) {
		if (_Light.m_Type != CZdk_Tracer_Light::TYPE_POINT)
			return true;
		const CVec3Dfp64 Pos(_Light.m_CurrentPlacementD.k[3][0], _Light.m_CurrentPlacementD.k[3][1], _Light.m_CurrentPlacementD.k[3][2]);
		return Light_PointLightCanReach(Pos, _Light.m_Range, Plane, bBothSides, Centre, Radius);
	});

	// 14, 15.
	_R.m_spMap = FinishMap(spImage, W, H, _Run);
	_R.m_TexelSize = TexelSize;
}

void CommitPolygonFace(CXR_BSP_Model& _Model, int _iFace, CFaceResult& _R)
{
	CBSP_FaceZdk& Face = _Model.m_lFaces[_iFace];
	// Workers lighting later faces read every face's flag word (the smoothing search
	// tests the visible bit) while this commit changes the light bits of this one: the
	// word is changed atomically, so their reads are well defined. Workers never look at
	// the light bits, so what they see does not depend on the commit's timing.
	std::atomic_ref<uint16> Flags(Face.m_Flags);
	Flags.fetch_and(uint16(~(XW_BSPFACE_LIGHTMAP | XW_BSPFACE_LIGHTFLAG8 | XW_BSPFACE_LIGHTFLAG400)), std::memory_order_relaxed);
	Face.SetLightInfo(0, 0);
	_R.Replay(_Model);
	if (!_R.m_spMap)
		return;
	const int iInfo = NextLightMapIndex(_Model, FaceName(_iFace));
	AppendMap(_Model, _R);
	Face.SetLightInfo(iInfo, 1);
	Flags.fetch_or(uint16(XW_BSPFACE_LIGHTMAP), std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------
// Spline-brush faces
// ---------------------------------------------------------------------------------
// A parameter outside [0, 1] reflected back into the face.
fp32 ReflectParam(fp32 _u)
{
	if (_u < 0.0f)
		return std::min(-_u, 0.5f);
	if (_u > 1.0f)
		return std::max(2.0f - _u, 0.5f);
	return _u;
}

// A texel count from an extent: round((extent + T / 2) / T + 0.5), the float checked
// before it becomes an integer (a count past the cap is capped by the caller anyway).
int SplineTexelCount(fp64 _Extent, int _TexelSize)
{
	const fp64 n = (_Extent + fp64(_TexelSize) * 0.5) / fp64(_TexelSize) + 0.5;
	if (!(n < 1e6))
		return 1000000;
	return std::max(int(std::lround(n)), int(XW_LIGHTMAP_MINSIZE));
}

int PowerOfTwoAtLeast(int _n)
{
	int p = 1;
	while (p < _n)
		p *= 2;
	return p;
}

void LightSplineFace(CXR_BSP_Model& _Model, CFaceWorker& _W, const CSurfaceTable& _Surfaces, const CLightRun& _Run,
	int _iBrush, int _iFace, CFaceResult& _R)
{
	const CSplineBrush& Brush = *_Model.m_lspSplineBrushes[_iBrush];
	const CSplineBrush_Face& Face = Brush.m_lFaces[_iFace];
	const CSurfaceInfo& Surface = _Surfaces.m_lInfo[size_t(Face.m_iSurface)];
	if (!Surface.m_bLighting)
		return;

	// 3.
	CBoundScope Scope(_W.m_pTracer, Brush.m_BoundBox, true);

	// 4, 5. Extents in light-map units and the texel counts.
	CVec2Dfp32 Offset(0, 0), Scale(0, 0);
	fp32 Rotation = 0.0f;
	Brush.Face_GetMapping(_iFace, Offset, Scale, Rotation);
	fp64 ExtentS, ExtentT;
	if (Face.GetMappingType() == SPLINEBRUSH_MAPPING_PARAMETER)
	{
		ExtentS = M_Fabs(fp64(Scale.x));
		ExtentT = M_Fabs(fp64(Scale.y));
	}
	else
	{
		const fp64 m = std::max(0.25, (M_Fabs(fp64(Scale.x)) + M_Fabs(fp64(Scale.y))) * 0.5);
		const CVec2Dfp32 Size = Brush.Face_GetSize(_iFace);
		ExtentS = fp64(Size.x) / m;
		ExtentT = fp64(Size.y) / m;
	}
	const int TexelSize = Surface.m_TexelSize;
	CheckTexelByte(_Model, TexelSize, SplineFaceName(_iBrush, _iFace));
	int nS = SplineTexelCount(ExtentS, TexelSize), nT = SplineTexelCount(ExtentT, TexelSize);
	if (nS > XW_LIGHTMAP_MAXSIZE || nT > XW_LIGHTMAP_MAXSIZE)
	{
		_R.Log(CStr("Max lightmap size exceeded: %dx%d", nS, nT));
		nS = std::min(nS, int(XW_LIGHTMAP_MAXSIZE));
		nT = std::min(nT, int(XW_LIGHTMAP_MAXSIZE));
	}

	// 6. Where the map sits in its power-of-two texture.
	const int pS = PowerOfTwoAtLeast(nS), pT = PowerOfTwoAtLeast(nT);
	_R.m_LMMapping[0] = fp32(nS - 1) / fp32(pS);
	_R.m_LMMapping[1] = fp32(nT - 1) / fp32(pT);
	_R.m_LMMapping[2] = 0.5f / fp32(pS);
	_R.m_LMMapping[3] = 0.5f / fp32(pT);

	// 7, 8. The samples on the surface, lifted off it by L.
	const int a = _Run.m_MultiSample, k = 1 << a;
	const int W = nS * k, H = nT * k;
	const CVec3Dfp32 Diagonal = Brush.m_BoundBox.m_Max - Brush.m_BoundBox.m_Min;
	const fp64 Lift = std::min(8.0, fp64(Diagonal.Length()) / 64.0);
	_W.m_lPositions.resize(size_t(W) * size_t(H));
	_W.m_lNormals.resize(size_t(W) * size_t(H));
	const bool bWires = _Model.m_spCapture != nullptr;
	for (int y = 0; y < H; y++)
		for (int x = 0; x < W; x++)
		{
			fp32 s = fp32(x >> a) / fp32(nS - 1), t = fp32(y >> a) / fp32(nT - 1);
			if (a > 0)
			{
				s += ((fp32(x & (k - 1)) + 0.5f) / fp32(k) - 0.5f) / fp32(nS - 1);
				t += ((fp32(y & (k - 1)) + 0.5f) / fp32(k) - 0.5f) / fp32(nT - 1);
			}
			CVec3Dfp32 dS, dT;
			Brush.Face_EvalDerivatives(_iFace, s, t, dS, dT);
			dS.Normalize();
			dT.Normalize();
			CVec3Dfp32 n32;
			dS.CrossProduct(dT, n32);
			n32.Normalize();
			const CVec3Dfp64 n = ToD(n32);
			const CVec3Dfp64 OnFace = ToD(Brush.Face_EvalXYZ(_iFace, s, t));
			CVec3Dfp64 P = OnFace + n * 0.01;
			bool bMoved = false;
			if (!InVisSpace(_Model, P))
			{
				const fp32 s2 = ReflectParam(s), t2 = ReflectParam(t);
				bMoved = s2 != s || t2 != t;
				P = ToD(Brush.Face_EvalXYZ(_iFace, s2, t2)) + n * 0.01;
			}
			P = P + n * Lift;
			const size_t i = size_t(y) * size_t(W) + size_t(x);
			_W.m_lPositions[i] = P;
			_W.m_lNormals[i] = n;
			if (bWires)
			{
				_R.Wire(P, P + n * 4.0, bMoved ? 0xffffffff : 0xff4040ff);
				_R.Wire(P, P + n, 0xff00ffff);
				_R.Wire(P, OnFace, 0xff00007f);
			}
		}

	// 10, 11. Every light, row by row; none is culled.
	TPtr<CImage> spImage = TraceLights(_Model, _W.m_pTracer, _W, W, H, true, [](const CZdk_Tracer_Light&) { return true; });
	_R.m_spMap = FinishMap(spImage, W, H, _Run);
	_R.m_TexelSize = TexelSize;
}

void CommitSplineFace(CXR_BSP_Model& _Model, int _iBrush, int _iFace, CFaceResult& _R)
{
	CSplineBrush_Face& Face = _Model.m_lspSplineBrushes[_iBrush]->m_lFaces[_iFace];
	Face.m_Flags &= uint16(~(0x04 | 0x08 | 0x20));
	Face.m_LightMapCount = 0;
	Face.m_iLightMapInfo = 0;
	_R.Replay(_Model);
	if (!_R.m_spMap)
		return;
	const int iInfo = NextLightMapIndex(_Model, SplineFaceName(_iBrush, _iFace));
	for (int i = 0; i < 4; i++)
		Face.m_LMMapping[i] = _R.m_LMMapping[i];
	AppendMap(_Model, _R);
	Face.m_iLightMapInfo = uint16(iInfo);
	Face.m_LightMapCount = 1;
	Face.m_Flags |= SPLINEBRUSH_FACE_LIGHTMAPPED;
}

// The surfaces of every face that a run lights (a lit surface, and for polygon faces
// XW_BSPFACE_VISIBLE), read on the calling thread before any face is lit.
void ReadSurfaces(CXR_BSP_Model& _Model, CSurfaceTable& _Table, fp32 _LightMapRes)
{
	for (int f = 0; f < _Model.m_lFaces.Len(); f++)
		if (_Model.m_lFaces[f].m_Flags & XW_BSPFACE_VISIBLE)
			_Table.Get(_Model, _Model.m_lFaces[f].m_iSurface, _LightMapRes, FaceName(f));
	for (int b = 0; b < _Model.m_lspSplineBrushes.Len(); b++)
	{
		const CSplineBrush& Brush = *_Model.m_lspSplineBrushes[b];
		for (int f = 0; f < Brush.m_lFaces.Len(); f++)
			_Table.Get(_Model, int(std::min<uint32>(Brush.m_lFaces[f].m_iSurface, 0x7fffffffu)), _LightMapRes, SplineFaceName(b, f));
	}
}

void CheckMultiSample(const CXR_BSP_Model& _Model, const char* _pFunction, int _MultiSample)
{
	if (_MultiSample < 0 || _MultiSample > XW_LIGHTMAP_MAXMULTISAMPLE)
		Raise(&_Model, _pFunction, CStr("Invalid supersampling exponent %d: 0 to %d are allowed.", _MultiSample,
			int(XW_LIGHTMAP_MAXMULTISAMPLE)));
}
} // namespace

// ---------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------
int Light_GetLightmapSize(fp64 _TexelSize, fp64 _ExtentS, fp64 _ExtentT, int& _nS, int& _nT)
{
	if (!(_ExtentS >= 0.0 && _ExtentS < 1e9))
		_ExtentS = 0.0;
	if (!(_ExtentT >= 0.0 && _ExtentT < 1e9))
		_ExtentT = 0.0;
	int T = (_TexelSize >= 1.0 && _TexelSize < 1e9) ? int(std::lround(_TexelSize)) : 1;
	auto Counts = [&]() {
		_nS = int(_ExtentS / fp64(T) + 2.5);
		_nT = int(_ExtentT / fp64(T) + 2.5);
	};
	Counts();
	if (_nS > XW_LIGHTMAP_MAXSIZE || _nT > XW_LIGHTMAP_MAXSIZE)
	{
		// The smallest size that holds the larger extent in 128 texels: extent / T is then
		// at most 125.5, so extent / T + 2.5 truncates to at most 128 and the texels reach
		// past the extent.
		const fp64 Extent = (_nS > _nT) ? _ExtentS : _ExtentT;
		T = std::max(T, int(std::ceil(Extent / 125.5)));
		Counts();
		_nS = std::min(_nS, int(XW_LIGHTMAP_MAXSIZE));
		_nT = std::min(_nT, int(XW_LIGHTMAP_MAXSIZE));
	}
	_nS = std::max(_nS, int(XW_LIGHTMAP_MINSIZE));
	_nT = std::max(_nT, int(XW_LIGHTMAP_MINSIZE));
	return T;
}

bool Light_PointLightCanReach(const CVec3Dfp64& _LightPos, fp64 _Range, const CPlane3Dfp64& _Plane, bool _bBothSides,
	const CVec3Dfp64& _Centre, fp64 _Radius)
{
	fp64 Dist = _Plane.Distance(_LightPos);
	if (Dist < 0.0 && _bBothSides)
		Dist = -Dist;
	return Dist < _Range && _Range + _Radius > (_LightPos - _Centre).Length();
}

CVec3Dfp32 Light_FloorAndSaturate(const CVec3Dfp32& _Color, const CVec3Dfp32& _Floor)
{
	CVec3Dfp32 c(std::max(_Color.x, _Floor.x), std::max(_Color.y, _Floor.y), std::max(_Color.z, _Floor.z));
	const fp32 m = std::max(c.x, std::max(c.y, c.z));
	if (m > 255.0f)
	{
		// The product can round a hair past 255: the largest channel is set to 255.
		const fp32 s = 255.0f / m;
		for (int k = 0; k < 3; k++)
			c.k[k] = std::min(c.k[k] * s, 255.0f);
	}
	return c;
}

void Light_FloorAndSaturateArray(CVec3Dfp32* _pTexels, int _nTexels, const CVec3Dfp32& _Floor)
{
	for (int i = 0; i < _nTexels; i++)
		_pTexels[i] = Light_FloorAndSaturate(_pTexels[i], _Floor);
}

TPtr<CImage> Light_ScaleDown(TPtr<CImage> _spImage, int _nHalvings, const CVec3Dfp32& _Floor)
{
	if (!_spImage)
		ThrowError_static("Light_ScaleDown", "NULL image.");
	for (int i = 0; i < _nHalvings; i++)
	{
		TPtr<CImage> spHalf = new CImage;
		if (!spHalf)
			ThrowMemError_static("Light_ScaleDown");
		spHalf->Create(_spImage->GetWidth() / 2, _spImage->GetHeight() / 2, _spImage->GetFormat(), XW_LIGHTMAP_MEMMODEL);
		CImage::StretchHalf(_spImage, spHalf);
		_spImage = spHalf;
	}
	if (_spImage->GetFormat() != IMAGE_FORMAT_RGB_FLOAT)
		ThrowError_static("Light_ScaleDown", "Expected RGB_FLOAT format.");
	CImageLock Lock(_spImage);
	if (Lock.m_pMem)
		for (int y = 0; y < _spImage->GetHeight(); y++)
			Light_FloorAndSaturateArray(Lock.Row(y), _spImage->GetWidth(), _Floor);
	return _spImage;
}

fp32 Light_GetMaximumIntensity(CImage* _pImage)
{
	if (!_pImage || _pImage->GetFormat() != IMAGE_FORMAT_RGB_FLOAT)
		ThrowError_static("Light_GetMaximumIntensity", "This function supports only RGB_FLOAT format images.");
	fp32 Max = 0.0f;
	CImageLock Lock(_pImage);
	if (!Lock.m_pMem)
		return Max;
	for (int y = 0; y < _pImage->GetHeight(); y++)
	{
		const CVec3Dfp32* pRow = Lock.Row(y);
		for (int x = 0; x < _pImage->GetWidth(); x++)
			Max = std::max(Max, (pRow[x].x + pRow[x].y + pRow[x].z) * (1.0f / 3.0f));
	}
	return Max;
}

void Light_FillNoise(CImage* _pImage, fp32 _Amplitude)
{
	if (!_pImage)
		ThrowError_static("Light_FillNoise", "NULL image.");
	uint32 State = 1;
	auto Next = [&State]() {
		State = State * 214013u + 2531011u;
		return fp32((State >> 16) & 0x7FFF);
	};
	const int w = _pImage->GetWidth(), h = _pImage->GetHeight();
	if (_pImage->GetFormat() == IMAGE_FORMAT_RGB_FLOAT)
	{
		CImageLock Lock(_pImage);
		if (!Lock.m_pMem)
			return;
		for (int y = 0; y < h; y++)
		{
			CVec3Dfp32* pRow = Lock.Row(y);
			for (int x = 0; x < w; x++)
			{
				const fp32 r = _Amplitude * Next() / 32767.0f;
				const fp32 g = _Amplitude * Next() / 32767.0f;
				const fp32 b = _Amplitude * Next() / 32767.0f;
				pRow[x] = CVec3Dfp32(r, g, b);
			}
		}
		return;
	}
	auto Channel = [](fp32 _v) {
		// Truncated and capped: a float checked before it becomes an integer.
		return (_v >= 255.0f) ? 255u : (_v > 0.0f ? uint32(_v) : 0u);
	};
	const CClipRect Clip(0, 0, w, h);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
		{
			const uint32 r = Channel(_Amplitude * Next() / 32767.0f);
			const uint32 g = Channel(_Amplitude * Next() / 32767.0f);
			const uint32 b = Channel(_Amplitude * Next() / 32767.0f);
			_pImage->SetPixel(Clip, CPnt(x, y), CPixel32((r << 16) | (g << 8) | b));
		}
}

// ---------------------------------------------------------------------------------
// Face geometry
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::Light_GetFaceBound(int _iFace, CVec3Dfp64& _Centre, fp64& _Radius)
{
	const CBSP_FaceZdk& Face = m_lFaces[_iFace];
	const int nV = int(Face.m_nVertices), iiV = int(Face.m_iiVertices);
	if (nV == 0)
		ThrowError("Light_GetFaceBound", "Can't find bound to null-face.");
	CVec3Dfp64 Sum(0, 0, 0);
	for (int v = 0; v < nV; v++)
		Sum += m_lVertices[int(m_liVertices[iiV + v])];
	_Centre = Sum * (1.0 / fp64(nV));
	_Radius = 0.0;
	for (int v = 0; v < nV; v++)
		_Radius = std::max(_Radius, (m_lVertices[int(m_liVertices[iiV + v])] - _Centre).Length());
}

CVec3Dfp64 CXR_BSP_Model::Light_ClampToPolygon(const CVec3Dfp64* _pVertices, int _nVertices, const CVec3Dfp64& _p,
	const CVec3Dfp64& _N)
{
	if (_nVertices < 1)
		return _p;
	const fp64 h = _N.Dot(_p) - _N.Dot(_pVertices[0]);
	CVec3Dfp64 Q = _p;
	for (int i = 0; i < _nVertices; i++)
	{
		const CVec3Dfp64& a = _pVertices[i];
		const CVec3Dfp64& b = _pVertices[(i + 1) % _nVertices];
		const CVec3Dfp64 e = b - a;
		const CVec3Dfp64 m = Normalised(Cross(e, _N) * -1.0);
		if (!(m.Dot(Q) - m.Dot(a) > 0.0))
			continue;
		const fp64 e2 = e.LengthSqr();
		const fp64 u = (e2 > 0.0) ? (Q - a).Dot(e) / e2 : 0.0;
		Q = (u < 0.0) ? a : ((u > 1.0) ? b : a + e * u);
		Q = Q + _N * h;
	}
	return Q;
}

// ---------------------------------------------------------------------------------
// One face on the calling thread
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::Light_BuildFace(CZdk_Tracer* _pTracer, int, int _iFace, fp32 _LightMapRes, int _MultiSample)
{
	if (!_pTracer)
		ThrowError("Light_BuildFace", "No tracer given.");
	CheckMultiSample(*this, "Light_BuildFace", _MultiSample);
	CSurfaceTable Surfaces;
	if (m_lFaces[_iFace].m_Flags & XW_BSPFACE_VISIBLE)
		Surfaces.Get(*this, m_lFaces[_iFace].m_iSurface, _LightMapRes, FaceName(_iFace));
	CFaceWorker Worker;
	Worker.m_pTracer = _pTracer;
	const CLightRun Run{_LightMapRes, _MultiSample, m_LightAmbient};
	CFaceResult Result;
	LightPolygonFace(*this, Worker, Surfaces, Run, _iFace, Result);
	CommitPolygonFace(*this, _iFace, Result);
}

void CXR_BSP_Model::Light_BuildSplineFace(int _iBrush, int _iFace, CZdk_Tracer* _pTracer, int, fp32 _LightMapRes, int _MultiSample)
{
	if (!_pTracer)
		ThrowError("Light_BuildFace", "No tracer given.");
	CheckMultiSample(*this, "Light_BuildFace", _MultiSample);
	CSurfaceTable Surfaces;
	const CSplineBrush_Face& Face = m_lspSplineBrushes[_iBrush]->m_lFaces[_iFace];
	Surfaces.Get(*this, int(std::min<uint32>(Face.m_iSurface, 0x7fffffffu)), _LightMapRes, SplineFaceName(_iBrush, _iFace));
	CFaceWorker Worker;
	Worker.m_pTracer = _pTracer;
	const CLightRun Run{_LightMapRes, _MultiSample, m_LightAmbient};
	CFaceResult Result;
	LightSplineFace(*this, Worker, Surfaces, Run, _iBrush, _iFace, Result);
	CommitSplineFace(*this, _iBrush, _iFace, Result);
}

void CXR_BSP_Model::Light_BuildFaces_r(int _iNode, CZdk_Tracer* _pTracer, int _Flags, fp32 _LightMapRes, int _MultiSample)
{
	// The walk keeps its running total in a work list of its own: front subtrees first,
	// the back child continued after them.
	int nDone = 0;
	std::vector<int> liStack{_iNode};
	while (!liStack.empty())
	{
		int iNode = liStack.back();
		liStack.pop_back();
		while (iNode > 0 && iNode < m_lNodes.Len() && m_lNodes[iNode].IsNode())
		{
			liStack.push_back(m_lNodes[iNode].m_iBack);
			iNode = m_lNodes[iNode].m_iFront;
		}
		if (iNode <= 0 || iNode >= m_lNodes.Len())
			continue;
		const CBSP_NodeZdk& Leaf = m_lNodes[iNode];
		for (int f = 0; f < Leaf.m_nFaces; f++)
		{
			Light_BuildFace(_pTracer, _Flags, int(m_liFaces[Leaf.m_iiFaces + f]), _LightMapRes, _MultiSample);
			nDone++;
			MRTC_SetProgress(fp32(nDone) / fp32(std::max(m_lFaces.Len(), 1)));
		}
	}
}

// ---------------------------------------------------------------------------------
// Light_Build
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::Light_Build(CZdk_Tracer* _pTracer, int _Flags, fp32 _LightMapRes, int _MultiSample, int _LightGridRes)
{
	Light_Build(_pTracer, _Flags, _LightMapRes, _MultiSample, _LightGridRes, Zdk_GetNumWorkers());
}

void CXR_BSP_Model::Light_Build(CZdk_Tracer* _pTracer, int, fp32 _LightMapRes, int _MultiSample, int _LightGridRes, int _nWorkers)
{
	if (!_pTracer)
		ThrowError("Light_Build", "No tracer given.");
	CheckMultiSample(*this, "Light_Build", _MultiSample);
	const int64 StartClock = MRTC_SystemInfo::OS_Clock();

	// 2. Faces that cannot be lit are reported; the lighting goes on without them.
	const int nFaces = m_lFaces.Len(), niV = m_liVertices.Len(), nV = m_lVertices.Len();
	for (int f = 0; f < nFaces; f++)
	{
		const CBSP_FaceZdk& Face = m_lFaces[f];
		const int iiv = int(Face.m_iiVertices), nv = int(Face.m_nVertices);
		if (nv < 3)
			LogToSystemLog(CStr("WARNING: Bad face. %d vertices", nv));
		if (iiv + nv > niV)
		{
			LogToSystemLog(CStr("WARNING: Bad face. Index-index out of range. iiv %d, nv %d, niV %d", iiv, nv, niV));
			continue;
		}
		for (int v = 0; v < nv; v++)
			if (int64(m_liVertices[iiv + v]) >= nV)
				LogToSystemLog(CStr("WARNING: Bad face. Vertex-Index out of range. iv %d, niV %d", int(m_liVertices[iiv + v]), nV));
	}

	// 3. The lit faces at every vertex.
	m_llLightWork.Clear();
	m_llLightWork.SetLen(nV);
	for (int v = 0; v < nV; v++)
		m_llLightWork[v].SetGrow(4);
	for (int f = 0; f < nFaces; f++)
	{
		const CBSP_FaceZdk& Face = m_lFaces[f];
		const int iiv = int(Face.m_iiVertices), nv = int(Face.m_nVertices);
		if (!(Face.m_Flags & XW_BSPFACE_VISIBLE) || iiv + nv > niV)
			continue;
		for (int v = 0; v < nv; v++)
			if (int64(m_liVertices[iiv + v]) < nV)
				m_llLightWork[int(m_liVertices[iiv + v])].Add(f);
	}

	// 5. Whatever an earlier run left.
	m_lLightMapInfo.Clear();
	m_lLightMapInfo.SetGrow(1024);
	m_lspLightMaps.Clear();
	m_lspLightMaps.SetGrow(2048);
	m_lspLMClusters.Clear();
	m_lLightVerticesInfo.Clear();
	m_lLightVerticesInfo.SetGrow(1024);
	m_lLightVertices.Clear();
	m_lLightWorkF.Clear();
	m_lLightWorkF.SetGrow(4096);
	m_lBumpDirections.Clear();
	m_lLightVolumeInfo.Clear();
	m_lLightVolumeInfo.SetGrow(256);
	m_lLightVolumes.Clear();
	m_lLightVolumes.SetGrow(0x8000);
	for (int i = 0; i < m_lPortalLeaves.Len(); i++)
	{
		m_lPortalLeaves[i].m_iLightVolume = 0;
		m_lPortalLeaves[i].m_LastHalf = 0;
	}

	// 6. The model's bound.
	_pTracer->InitBounds();
	CBox3Dfp64 VBox(CVec3Dfp64(0, 0, 0), CVec3Dfp64(0, 0, 0));
	CalcBoundBox(m_lVertices.GetBasePtr(), nV, VBox);
	const CBox3Dfp32 ModelBox(ToF(VBox.m_Min) - CVec3Dfp32(8, 8, 8), ToF(VBox.m_Max) + CVec3Dfp32(8, 8, 8));
	std::optional<CBoundScope> ModelScope;
	ModelScope.emplace(_pTracer, ModelBox, false);
	LogToSystemLog(CStr("Box ") + ModelBox.GetString());
	LogToSystemLog(CStr("        Shadow objects: %d", _pTracer->GetNumBoundObjects()));
	LogToSystemLog(CStr("        nLights: %d", _pTracer->GetNumBoundLights()));

	// 7. The light octree of the world's structure model.
	if (m_lPortals.Len())
	{
		LogToSystemLog("        Rendering light octtree...");
		TPtr<CBSP_LightOcttreeNode_Zdk> spRoot;
		Light_BuildOcttree(spRoot, _pTracer, ToF(m_BoundBox.m_Min), ToF(m_BoundBox.m_Max), _LightGridRes, _nWorkers);
		LogToSystemLog("        Compiling light octtree...");
		m_spLightOcttree = spRoot ? Light_CompileOcttree(spRoot) : TPtr<CBSP_LightOcttree>();
	}

	// The surfaces, read here once; then one tracer view per worker, narrowed to the
	// model's bound as the tracer is.
	CSurfaceTable Surfaces;
	ReadSurfaces(*this, Surfaces, _LightMapRes);
	const CLightRun Run{_LightMapRes, _MultiSample, m_LightAmbient};
	MRTC_WorkerPool Pool(_nWorkers);
	const int nWorkers = Pool.GetNumWorkers();
	std::vector<CFaceWorker> lWorkers(static_cast<size_t>(nWorkers));
	std::vector<std::unique_ptr<CBoundScope>> lViewScopes;
	for (CFaceWorker& W : lWorkers)
	{
		W.m_spView = _pTracer->CreateView();
		W.m_pTracer = W.m_spView;
		lViewScopes.push_back(std::make_unique<CBoundScope>(W.m_pTracer, ModelBox, false));
	}

	// 8. Polygon faces.
	LogToSystemLog(CStr("        Rendering polygons (%d)", nFaces));
	{
		std::vector<CFaceResult> lResults(static_cast<size_t>(std::max(nFaces, 1)));
		Pool.SetWindow(std::max(nFaces, 1));
		Pool.Run(
			nFaces,
			[&](MRTC_WorkerPool::CItem& _Item) {
				LightPolygonFace(*this, lWorkers[size_t(_Item.m_iWorker)], Surfaces, Run, _Item.m_iItem, lResults[size_t(_Item.m_iItem)]);
			},
			[&](int32 _iFace) {
				MRTC_SetProgress(fp32(_iFace) / fp32(nFaces));
				CommitPolygonFace(*this, _iFace, lResults[size_t(_iFace)]);
			});
	}

	// 9. The vertex lights, packed (nothing fills the float list, so both end empty).
	m_lLightVertices.SetLen(m_lLightWorkF.Len());
	for (int i = 0; i < m_lLightWorkF.Len(); i++)
	{
		auto Channel = [](fp32 _v) { return (_v >= 255.0f) ? 255u : (_v > 0.0f ? uint32(_v) : 0u); };
		const CVec3Dfp32& c = m_lLightWorkF[i];
		m_lLightVertices[i] = int32(0xFF000000u | (Channel(c.x) << 16) | (Channel(c.y) << 8) | Channel(c.z));
	}
	m_lLightWorkF.Clear();

	// 10. Spline-brush faces, with counted progress.
	std::vector<std::pair<int32, int32>> lSplineFaces;
	for (int b = 0; b < m_lspSplineBrushes.Len(); b++)
		for (int f = 0; f < m_lspSplineBrushes[b]->m_lFaces.Len(); f++)
			lSplineFaces.emplace_back(b, f);
	const int nSplineFaces = int(lSplineFaces.size());
	LogToSystemLog(CStr("        Rendering spline-surfaces (%d)", nSplineFaces));
	if (!nSplineFaces)
		MRTC_InitProgressCount(0);
	{
		std::vector<CFaceResult> lResults(static_cast<size_t>(std::max(nSplineFaces, 1)));
		Pool.SetWindow(std::max(nSplineFaces, 1));
		Pool.Run(
			nSplineFaces,
			[&](MRTC_WorkerPool::CItem& _Item) {
				const std::pair<int32, int32>& BF = lSplineFaces[size_t(_Item.m_iItem)];
				LightSplineFace(*this, lWorkers[size_t(_Item.m_iWorker)], Surfaces, Run, BF.first, BF.second,
					lResults[size_t(_Item.m_iItem)]);
			},
			[&](int32 _i) {
				const std::pair<int32, int32>& BF = lSplineFaces[size_t(_i)];
				CommitSplineFace(*this, BF.first, BF.second, lResults[size_t(_i)]);
			},
			true);
	}
	lViewScopes.clear();
	lWorkers.clear();

	// 11, 12. Back at the caller's bound; every spline brush to its leaf.
	ModelScope.reset();
	LogToSystemLog("Creating lightmap clusters... ");
	Spline_FindLeaves();

	// 13.
	const fp64 Frequency = fp64(MRTC_GetSystemInfo().m_CPUFrequency64);
	const fp64 Ms = (Frequency > 0.0) ? fp64(MRTC_SystemInfo::OS_Clock() - StartClock) / Frequency * 1000.0 : 0.0;
	LogToSystemLog(CStr("%s %0.2f ms", "Total: ", Ms));
	OptimizeMemory();
}

// ---------------------------------------------------------------------------------
// The light-map frame of a polygon face
// ---------------------------------------------------------------------------------
void Light_CalcLightMapFrame(const CXR_PlaneMapping& _Mapping, const CVec3Dfp64& _N, fp64 _d, const CVec2Dfp32& _STMin,
	const CVec3Dfp64* _pVertices, int _nVertices, const std::function<void(const CStr&)>& _Log, CLightMapFrame& _Frame)
{
	const CVec3Dfp64 U = ToD(_Mapping.m_U), V = ToD(_Mapping.m_V);
	const CVec3Dfp64 Nt = Normalised(Cross(U, V));
	fp64 b = Nt.Dot(_N);
	if (M_Fabs(b) < std::numeric_limits<fp64>::epsilon())
	{
		_Log(CStr("Mysko mappning. (N: ") + _N.GetString() + CStr("  Nt: ") + Nt.GetString() + CStr(")"));
		for (int v = 0; v < _nVertices; v++)
			_Log(CStr("     Vert %d = %s", v, _pVertices[v].GetString().Str()));
		b = 1.0;
	}
	const CVec3Dfp64 Up = U - Nt * (_N.Dot(U) / b);
	const CVec3Dfp64 Vp = V - Nt * (_N.Dot(V) / b);
	const CVec3Dfp64 P0 = U * (fp64(_STMin.x) - _Mapping.m_UOffset) + V * (fp64(_STMin.y) - _Mapping.m_VOffset);
	const CVec3Dfp64 Origin = P0 - Nt * ((_N.Dot(P0) + _d) / b);
	const fp64 OriginDist = _N.Dot(Origin) + _d;
	if (M_Fabs(_N.Dot(Up)) > 0.001 || M_Fabs(_N.Dot(Vp)) > 0.001 || M_Fabs(OriginDist) > 0.001)
	{
		// The report normalises copies: the axes keep their lengths.
		_Log(CStr("(Up\xB7n) = %f,   (Vp\xB7n) = %f,  n = %s", _N.Dot(Normalised(Up)), _N.Dot(Normalised(Vp)), _N.GetString().Str()));
		_Log(CStr("(Ut\xB7nt) = %f,   (Vt\xB7nt) = %f,  nt = %s", Nt.Dot(Normalised(U)), Nt.Dot(Normalised(V)), Nt.GetString().Str()));
		_Log(CStr("U = %s, V = %s", Up.GetString().Str(), Vp.GetString().Str()));
		_Log(CStr("LMOrigo dist %f", OriginDist));
	}
	_Frame.m_Origin = Origin;
	_Frame.m_Xu = Up;
	_Frame.m_Xv = Vp;
	_Frame.m_Nt = Nt;
	_Frame.m_J = b;
}
