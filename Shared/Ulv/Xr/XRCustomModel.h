// CXR_Model_Custom: the base of the procedural and effect models (fire, trails,
// particles, debris, lightning). A derived model is created by class name from the
// parameter text of its resource, parses that text with ParseKeys, and draws itself
// each frame by filling records from the engine's vertex-buffer manager in RenderVB
// (or Render). The base gives the creation path, the visibility test, record
// allocation, precaching of the surfaces and textures asked for by name, and the
// routines effects share: fades, the depth-fog fade, a distance scaler, Catmull-Rom
// weights and table noise, flickering and pulsing lights, surface rendering, and
// vertex lighting through one light state shared by all procedural models.
#ifndef XRCUSTOMMODEL_H
#define XRCUSTOMMODEL_H

#include "XRModel.h"
#include "MDA_Vector.h"

class CRegistry;
class CTextureContext;
class CXR_SurfaceContext;
class CXR_VertexBuffer;
class CXR_Skeleton;
class CXW_Surface;
class CRC_Attributes;

class CXR_Model_Custom : public CXR_Model
{
public:
	CTextureContext* m_pTextureContext;
	CXR_SurfaceContext* m_pSurfaceContext;
	TList_Vector<int> m_liSurfaces; // asked for by name, for precaching
	TList_Vector<int> m_liTextures; // likewise; a texture asked for twice is listed twice
	fp32 m_BoundRadius;             // 16.0
	fp32 m_FadeTime;                // set by a derived model, with m_FadeTimeInv
	fp32 m_FadeTimeInv;
	CXR_Engine* m_pEngine;          // set by PreRender and OnRender
	CXR_RenderInfo m_RenderInfo;    // what the view clip fills; m_BasePriority_Transparent is the records' priority
	CXR_WorldLightState* m_pWLS;    // the render's light state, during OnRender only
	CXR_VBManager* m_pVBM;          // set by OnRender
	CRenderContext* m_pRC;          // set by OnRender

	CXR_Model_Custom();
	// Releases the shared light state (the next GetSharedLightState builds a new one).
	~CXR_Model_Custom() override;

	// Hooks of the derived models.
	virtual void OnEvalKey(const CRegistry* _pReg);
	virtual void AdjustTransform(CMat4Dfp32& _WMat, fp32& _Time);
	// AllocVB(null), and when RenderVB fills it, AddVB.
	virtual void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat);
	virtual bool RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat);
	virtual void OnPreRender(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat);
	virtual void OnCreate(const char* _pParam);

	// CXR_Model. Create finds "SYSTEM.TEXTURECONTEXT" and "SYSTEM.SURFACECONTEXT"
	// ("No texture-context available.", "No surface-context available.") and calls
	// OnCreate; it does not parse the text.
	using CXR_Model::Create;
	void Create(const char* _pParam) override;
	fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void PreRender(CXR_Engine* _pEngine, CXR_ViewClipInterface* _pViewClip, CXR_AnimStateRec* _pAnimState,
		const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int _Flags) override;
	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, int _Flags) override;
	void OnPrecache(CXR_Engine* _pEngine) override;

	// Splits "key=value,key=value,..." into one OnEvalKey call per non-empty item: keys
	// upper-cased and trimmed, a missing "=" giving an empty value, an empty key the
	// item's position. Null does nothing.
	void ParseKeys(const char* _pParam);

	// A record of the manager with the given attributes (or default ones of the
	// manager) at the render info's priority; null when the heap is full.
	CXR_VertexBuffer* AllocVB(CRC_Attributes* _pAttrib = nullptr);
	CRC_Attributes* AllocAttrib();
	// IDs remembered for precaching. A surface asked for again warns and is kept once;
	// IDs below 1 (surfaces) or 0 and below (textures) are not remembered.
	int GetSurfaceID(const char* _pName);
	int GetTextureID(const char* _pName);

	// Draws a record with a surface through CXR_Util::Render_Surface at the record's
	// priority plus the surface's draw order; a record with its own transform hands it
	// over as the model-to-view matrix (flag 0x80 added). Effects pass 0x0300.
	void Render_Surface(int _iSurface, CXR_VertexBuffer* _pVB, fp32 _Time, int _Flags = 0x0300);
	void Render_Surface(CXW_Surface* _pSurface, CXR_VertexBuffer* _pVB, fp32 _Time, int _Flags = 0x0300);

	// Fades from the animation state's time (first time) and end time (second time,
	// 0 = none), over the fade time.
	fp32 GetFade(const CXR_AnimStateRec* _pAnimState, fp32 _TimeScale = 1.0f);
	fp32 GetFadeIn(const CXR_AnimStateRec* _pAnimState);
	fp32 GetFadeOut(const CXR_AnimStateRec* _pAnimState);
	// (1 - t) x density of the engine's depth fog at the matrix's position, 1 without
	// depth fog, 0 behind the eye.
	fp32 GetDepthFogFade(const CMat4Dfp32& _Mat);
	// The vertex-fog colour at the matrix's position when the view clip found the model
	// in vertex fog; else 0.
	CPixel32 GetFogColor(const CMat4Dfp32& _Mat);
	// (x + the engine's LOD offset) x the view's field-of-view factor; x without engine.
	static fp32 ScaleTime(CXR_Engine* _pEngine, fp32 _x);
	// Catmull-Rom weights of t.
	static void Spline_GetWeights(fp32 _t, fp32* _pW);
	// Smooth and linear noise over the 512-entry random table.
	static fp32 RandSpline(const fp32* _pW, int _Seed, fp32 _x);
	static fp32 RandLinear(int _Seed, fp32 _x);
	// A dynamic light of this frame whose colour and range flicker with the random
	// table, or pulse with the sine table at _Frequency (radians per second).
	void AddFlickerLight(const CXR_AnimStateRec* _pAnimState, const CVec3Dfp32& _Pos, const CVec3Dfp32& _Color,
		const CVec3Dfp32& _ColorSwing, fp32 _Range, fp32 _RangeScale);
	void AddPulseLight(const CXR_AnimStateRec* _pAnimState, const CVec3Dfp32& _Pos, const CVec3Dfp32& _Color,
		const CVec3Dfp32& _ColorSwing, fp32 _Range, fp32 _RangeScale, fp32 _Frequency);
	// The light state of every procedural model: 256 light IDs, 4 dynamic, 4 static.
	static CXR_WorldLightState* GetSharedLightState();
	// The attach point's position through the bone matrix; the output is left alone
	// when the skeleton has no such attach point.
	static void GetAttachPosition(CXR_Skeleton* _pSkeleton, const CMat4Dfp32& _BoneMat, CVec3Dfp32& _Pos, int _iAttach);
	static void GetAttachPosition(CXR_Skeleton* _pSkeleton, const CMat4Dfp32& _BoneMat, CVec3Dfp32& _Pos0,
		CVec3Dfp32& _Pos1, int _iAttach0, int _iAttach1);
	// Diffuse colours of _nV vertices (normals may be null) lit by at most 3 static and
	// 2 dynamic lights of the render's state near _Pos, and its light volume; false
	// outside OnRender.
	bool LightVertices(const CVec3Dfp32& _Pos, int _nV, const CVec3Dfp32* _pV, const CVec3Dfp32* _pN,
		CPixel32* _pColors, fp32 _Alpha, fp32 _Scale);
};

#endif
