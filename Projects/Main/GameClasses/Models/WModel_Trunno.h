// The particle-template model: shows a ".vav" particle-effect template (Vav/) on every
// world object that uses it. Created by class name from a custom-model resource with
// the creation keys NA (the template name) and RND (ignored). The model keeps only the
// name; each object's CVavInstance loads its own copy of the template on its first
// render (and again after the model is created anew) and simulates it between frames.
//
// Templates are looked up at VAV_PATH (environment), else the executable's folder +
// "nqx1\registry\templates\", each at "Vav\" + name + ".vav" (found without regard to
// case). The name is outside data: it may hold only letters, digits, "_", "-" and
// "." and no "..", and the file must resolve inside the template folder. A template
// that is missing, unreadable or malformed gives a console warning naming it and
// leaves the object without a system; loading is tried on at most three frames.
#ifndef WMODEL_TRUNNO_H
#define WMODEL_TRUNNO_H

#include "MRTC_Str.h"
#include "XRCustomModel.h"

class CRegistry;

namespace vav
{
class CVavSystem;
}

class CVavInstance : public CXR_ModelInstance
{
public:
	uint8 m_bNeedsLoad;     // 1 at creation
	uint8 m_nLoadAttempts;  // 0 at creation
	vav::CVavSystem* m_pSystem; // owned; null until a load succeeds

	CVavInstance();
	~CVavInstance() override;

	// A new instance with this one's load-attempt count, needing a load, without a
	// system ("VAV: Duplicate...").
	TPtr<CXR_ModelInstance> Duplicate() const override;
	// The load-attempt count of another CVavInstance (the system is not shared).
	void CopyFrom(const CXR_ModelInstance& _Other) override;
};

class CXR_Model_Vav_Trunno : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	fp32 m_LastRenderTime;
	uint8 m_bReloadRequest;
	CStr m_TemplateName;
	CVavInstance* m_pCurrentInstance; // borrowed, the object being processed
	bool m_bTimeStarted;              // the first Render takes its time as the last one

	CXR_Model_Vav_Trunno();
	~CXR_Model_Vav_Trunno() override;

	void OnCreate(const char* _pParam) override;
	// NA: the template name, and the template's Rendering "Surface" registered for
	// precaching; RND: nothing.
	void OnEvalKey(const CRegistry* _pReg) override;
	TPtr<CXR_ModelInstance> CreateModelInstance() override;
	// Loads the object's template when due, then advances and draws its system by the
	// time since the last render (held in [0, 2] s).
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	// The object's system's bounds; +-256 without one.
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;

	// The template folder (ending in a separator), or empty without the system object.
	static CStr TemplateFolder();
	// The template file of a name, or empty (with a warning naming it) when the name is
	// refused or the file resolves (links followed) outside the folder's "Vav" folder.
	static CStr TemplatePath(const CStr& _Name);
	// True for a name of letters, digits, "_", "-" and "." without "..".
	static bool IsSafeTemplateName(const CStr& _Name);

	// One load attempt of the template into the instance.
	void LoadTemplate(CVavInstance& _Instance);

private:
	CVavInstance* FindInstance(const CXR_AnimStateRec* _pAnimState, bool _bCreate);
	void PreloadSurface();
	// The effect node of the template file read into _spFile, or null (warned).
	const CRegistry* ReadTemplate(const CStr& _Path, TPtr<CRegistry>& _spFile);
};

#endif
