// The render context the tests draw through: the core with a back end that does no
// device work and records every call reaching it, and a scope that registers what a
// render context needs ("SYSTEM.CONSOLE" with its lines captured, a texture context
// and a VB context).
#ifndef TESTRENDERCONTEXT_H
#define TESTRENDERCONTEXT_H

#include "Misc/MConsole.h"
#include "Raster/MRC_Capture.h"
#include "Raster/MRC_Core.h"
#include "Raster/MXR_VBContext.h"
#include "Raster/MXR_VBManager.h"
#include "Raster/MTextureContext.h"
#include "MRTC_ObjectManager.h"
#include "TestSupport.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace NTestSupport
{
// One call that reached the back end: its name and what it was given. Draws keep a
// copy of the geometry's positions and colours (as many as the vertex count) and of
// the indices.
class CRCCall
{
public:
	std::string m_Name;
	int m_Int0 = 0;
	int m_Int1 = 0;
	bool m_bNull = false; // Internal_SetMatrix with null (identity)
	CMat4Dfp32 m_Matrix;
	CRC_Attributes m_Attrib;
	std::vector<CVec3Dfp32> m_lV;
	std::vector<uint32> m_lCol;
	std::vector<CVec4Dfp32> m_lColF; // Internal_RenderPolygon: the float colours
	std::vector<CVec4Dfp32> m_lTV0;  // Internal_RenderPolygon: coordinates of unit 0
	bool m_bNormals = false;        // Internal_RenderPolygon: normals were given
	std::vector<uint16> m_lIndices;
	uint32 m_Color = 0;

	CRCCall() { m_Matrix.Unit(); }
};

// The core with a recording back end. Like a real back end it keeps the applied
// block and clears the attribute dirty mask when a block is sent.
class CRecordingRC : public CRC_Core
{
public:
	std::vector<CRCCall> m_lCalls;
	int m_VisiblePixels = 0; // what OcclusionQuery_GetVisiblePixelCount answers

	// Capabilities as a device would report them.
	void SetCaps(uint32 _Flags, uint32 _TextureFormats = 0, uint32 _DisplayFormats = 0, uint32 _ZFormats = 0,
		uint32 _StencilDepth = 0)
	{
		m_Caps_Flags = _Flags;
		m_Caps_TextureFormats = _TextureFormats;
		m_Caps_DisplayFormats = _DisplayFormats;
		m_Caps_ZFormats = _ZFormats;
		m_Caps_StencilDepth = _StencilDepth;
	}
	// The calls of one name, in order.
	std::vector<CRCCall> Calls(const std::string& _Name) const
	{
		std::vector<CRCCall> l;
		for (const CRCCall& c : m_lCalls)
			if (c.m_Name == _Name)
				l.push_back(c);
		return l;
	}
	int Count(const std::string& _Name) const { return int(Calls(_Name).size()); }
	void ClearCalls() { m_lCalls.clear(); }

	TFStr<252> GetName() override { return TFStr<252>("Recording"); }
	void Texture_Flush() override { Record("Texture_Flush"); }
	void Texture_Idle() override { Record("Texture_Idle"); }

	void Render_IndexedTriangles(uint16* _pIndices, int _nTriangles) override
	{
		CRCCall& c = RecordDraw("Render_IndexedTriangles", _nTriangles);
		c.m_lIndices.assign(_pIndices, _pIndices + 3 * _nTriangles);
	}
	void Render_IndexedPrimitives(uint16* _pPrimStream, int _nWords) override
	{
		CRCCall& c = RecordDraw("Render_IndexedPrimitives", _nWords);
		c.m_lIndices.assign(_pPrimStream, _pPrimStream + _nWords);
	}
	void Render_WireStrip(const CVec3Dfp32* _pV, const uint32* _pIndices, int _nCount, CPixel32 _Color) override
	{
		RecordWires("Render_WireStrip", _pV, _pIndices, _nCount, _Color);
	}
	void Render_WireLoop(const CVec3Dfp32* _pV, const uint32* _pIndices, int _nCount, CPixel32 _Color) override
	{
		RecordWires("Render_WireLoop", _pV, _pIndices, _nCount, _Color);
	}
	void Render_Wire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color) override
	{
		CRCCall& c = Record("Render_Wire");
		c.m_lV = {_p0, _p1};
		c.m_Color = _Color;
	}

	void Internal_RenderPolygon(int _nV, const CVec3Dfp32* _pV, const CVec3Dfp32* _pN, const CVec4Dfp32* _pCol,
		const CVec4Dfp32*, const fp32*, const fp32* _pTV0, const fp32*, const fp32*, const fp32*, CPixel32 _Color) override
	{
		CRCCall& c = Record("Internal_RenderPolygon");
		c.m_Int0 = _nV;
		if (_pV)
			c.m_lV.assign(_pV, _pV + _nV);
		if (_pCol)
			c.m_lColF.assign(_pCol, _pCol + _nV);
		if (_pTV0)
			for (int i = 0; i < _nV; i++)
				c.m_lTV0.push_back(CVec4Dfp32(_pTV0[4 * i], _pTV0[4 * i + 1], _pTV0[4 * i + 2], _pTV0[4 * i + 3]));
		c.m_bNormals = _pN != nullptr;
		c.m_Color = _Color;
	}
	void Internal_Reserved(const CRC_Attributes* _pAttrib, int _Value) override
	{
		CRCCall& c = Record("Internal_Reserved");
		if (_pAttrib)
			c.m_Attrib = *_pAttrib;
		c.m_Int0 = _Value;
	}
	void Internal_SetAttrib(const CRC_Attributes* _pAttrib) override
	{
		Record("Internal_SetAttrib").m_Attrib = *_pAttrib;
		m_AttribApplied = *_pAttrib;
		ClearAttribChanged();
	}
	void Internal_SetAttribAll(const CRC_Attributes* _pAttrib) override
	{
		Record("Internal_SetAttribAll").m_Attrib = *_pAttrib;
		m_AttribApplied = *_pAttrib;
		ClearAttribChanged();
	}
	void Internal_SetMatrix(int _Mode, const CMat4Dfp32* _pMatrix) override
	{
		CRCCall& c = Record("Internal_SetMatrix");
		c.m_Int0 = _Mode;
		c.m_bNull = _pMatrix == nullptr;
		if (_pMatrix)
			c.m_Matrix = *_pMatrix;
	}

	void OcclusionQuery_Begin(int _QueryID) override { Record("OcclusionQuery_Begin").m_Int0 = _QueryID; }
	void OcclusionQuery_End() override { Record("OcclusionQuery_End"); }
	int OcclusionQuery_GetVisiblePixelCount(int _QueryID) override
	{
		Record("OcclusionQuery_GetVisiblePixelCount").m_Int0 = _QueryID;
		return m_VisiblePixels;
	}

protected:
	CRCCall& Record(const char* _pName)
	{
		m_lCalls.emplace_back();
		m_lCalls.back().m_Name = _pName;
		return m_lCalls.back();
	}
	// A draw: the count, the attributes in force and the current geometry.
	CRCCall& RecordDraw(const char* _pName, int _Count)
	{
		CRCCall& c = Record(_pName);
		c.m_Int0 = _Count;
		c.m_Attrib = GetAttrib();
		const CRC_VertexBuffer& G = GetGeometry();
		c.m_Color = G.m_Color;
		if (G.m_pV)
			c.m_lV.assign(G.m_pV, G.m_pV + G.m_nV);
		if (G.m_pCol)
			for (int i = 0; i < G.m_nV; i++)
				c.m_lCol.push_back(G.m_pCol[i]);
		return c;
	}
	void RecordWires(const char* _pName, const CVec3Dfp32* _pV, const uint32* _pIndices, int _nCount, CPixel32 _Color)
	{
		CRCCall& c = Record(_pName);
		c.m_Int0 = _nCount;
		c.m_Color = _Color;
		for (int i = 0; i < _nCount; i++)
			c.m_lV.push_back(_pV[_pIndices ? _pIndices[i] : uint32(i)]);
	}
};

// The recording back end that also records the wire draws the core leaves alone.
class CWireRecordingRC : public CRecordingRC
{
public:
	void Render_IndexedWires(uint16* _pIndices, int _nIndices) override
	{
		CRCCall& c = RecordDraw("Render_IndexedWires", _nIndices);
		c.m_lIndices.assign(_pIndices, _pIndices + _nIndices);
	}
};

// The message and location a call raises ({"", ""} when nothing is raised): the
// function text without the thrower's class ("class CName::Location") or the empty
// class of a static throw ("::Location"), as the exception writes it.
template <class F>
std::pair<std::string, std::string> RaisedAt(F _f)
{
	std::pair<std::string, std::string> r = RaisedOf(_f);
	if (r.second.compare(0, 6, "class ") == 0)
		r.second = r.second.substr(r.second.rfind("::") + 2);
	else if (r.second.compare(0, 2, "::") == 0)
		r.second = r.second.substr(2);
	return r;
}

// A "CXR_VBManager" created with _HeapBytes and _VBGrow and begun on _RC, whose scene
// is begun on _VP first (_RC must have been created). Null when the class is missing.
inline TPtr<CXR_VBManager> NewBegunVBM(CRenderContext& _RC, CRC_Viewport& _VP, int _HeapBytes, int _VBGrow)
{
	_RC.BeginScene(&_VP);
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_VBManager");
	TPtr<CXR_VBManager> spVBM(dynamic_cast<CXR_VBManager*>(spObj.Get()));
	if (spVBM)
	{
		spVBM->Create(_HeapBytes, _VBGrow);
		spVBM->Begin(&_RC);
	}
	return spVBM;
}

// A "CRenderContextCapture", created, with its scene begun on a 640 x 480 viewport the
// object holds (so the viewport outlives the scene). m_spRC is null when the class is
// missing.
class CCaptureScene
{
public:
	TPtr<CRenderContextCapture> m_spRC;
	CRC_Viewport m_VP;

	CCaptureScene()
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CRenderContextCapture");
		m_spRC = dynamic_cast<CRenderContextCapture*>(spObj.Get());
		if (!m_spRC)
			return;
		m_spRC->Create(nullptr, nullptr);
		m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_spRC->BeginScene(&m_VP);
	}
	CCaptureScene(const CCaptureScene&) = delete;
	CCaptureScene& operator=(const CCaptureScene&) = delete;
};

inline void CaptureRenderConsoleLine(const CStr& _Line, void* _pContext)
{
	static_cast<std::vector<std::string>*>(_pContext)->push_back(_Line.Str());
}

// Registers for a scope "SYSTEM.CONSOLE" (lines written to it kept in m_lConsole), a
// texture context created with _TextureIDs IDs (none when 0) and a VB context created
// with _VBIDs IDs (registered but never created when 0, none when negative). The
// objects registered before under those names are put back afterwards.
class CRenderEnv
{
	TPtr<CReferenceCount> m_lspPrevious[3];

public:
	TPtr<CConsole> m_spCon;
	TPtr<CTextureContext> m_spTC;
	TPtr<CXR_VBContext> m_spVBC;
	std::vector<std::string> m_lConsole;

	explicit CRenderEnv(int _TextureIDs = 256, int _VBIDs = 256)
	{
		static const char* const s_lNames[3] = {"SYSTEM.CONSOLE", "SYSTEM.TEXTURECONTEXT", "SYSTEM.VBCONTEXT"};
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		for (int i = 0; i < 3; i++)
		{
			m_lspPrevious[i] = pObjMgr->GetRegisteredObject(s_lNames[i]);
			if (m_lspPrevious[i])
				pObjMgr->UnregisterObject(nullptr, s_lNames[i]);
		}
		m_spCon = new CConsole;
		m_spCon->Create(64, CStr("SYSTEM.CONSOLE"));
		pObjMgr->RegisterObject(TPtr<CReferenceCount>(m_spCon.Get()), "SYSTEM.CONSOLE");
		m_spCon->AddWriteCallback(CaptureRenderConsoleLine, &m_lConsole);
		if (_TextureIDs > 0)
		{
			m_spTC = new CTextureContext;
			m_spTC->Create(_TextureIDs, 0);
			pObjMgr->RegisterObject(TPtr<CReferenceCount>(m_spTC.Get()), "SYSTEM.TEXTURECONTEXT");
		}
		if (_VBIDs >= 0)
		{
			m_spVBC = new CXR_VBContext;
			if (_VBIDs > 0)
				m_spVBC->Create(_VBIDs);
			pObjMgr->RegisterObject(TPtr<CReferenceCount>(m_spVBC.Get()), "SYSTEM.VBCONTEXT");
		}
	}
	~CRenderEnv()
	{
		static const char* const s_lNames[3] = {"SYSTEM.CONSOLE", "SYSTEM.TEXTURECONTEXT", "SYSTEM.VBCONTEXT"};
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		m_spCon->RemoveWriteCallback(CaptureRenderConsoleLine, &m_lConsole);
		for (int i = 2; i >= 0; i--)
		{
			if (pObjMgr->GetRegisteredObject(s_lNames[i]))
				pObjMgr->UnregisterObject(nullptr, s_lNames[i]);
			if (m_lspPrevious[i])
				pObjMgr->RegisterObject(m_lspPrevious[i], s_lNames[i]);
		}
	}
	CRenderEnv(const CRenderEnv&) = delete;
	CRenderEnv& operator=(const CRenderEnv&) = delete;

	// How many console lines equal _Line.
	int Written(const std::string& _Line) const { return int(std::count(m_lConsole.begin(), m_lConsole.end(), _Line)); }
};
} // namespace NTestSupport

#endif
