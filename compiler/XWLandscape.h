// CZdk_TracerObject_Landscape: a landscape in the light build. It is a tracer object
// (the terrain casts shadows through its model's collision test) and it owns the
// landscape model (XWLandscapeModel.h), which the light build asks to light itself
// through the same tracer and to save itself to the landscape file.
#ifndef XWLANDSCAPE_H
#define XWLANDSCAPE_H

#include "XWLandscapeModel.h"
#include "XWTracer.h"

class CZdk_TracerObject_Landscape : public CZdk_TracerObject
{
public:
	CStr m_SaveFileName;       // the landscape file Write saves
	CMat4Dfp64 m_Placement;    // the identity after Create: the light build lights in world space
	TPtr<CXR_Model_Landscape> m_spModel; // null until Create succeeds

	CZdk_TracerObject_Landscape();
	~CZdk_TracerObject_Landscape();

	void OnBoundBegin(CZdk_Tracer* _pTracer, const CBox3Dfp32& _BoundBox) override;
	void OnBoundEnd() override;
	// A landscape does not answer the bounded test: CCException "Not implemented".
	int TraceLine_Bounded(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo) override;
	// The model's line test (as floats, medium mask 1, no record): 0 on a hit. There is
	// no box test first: the model alone decides. The filter is ignored.
	int TraceLine(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, CVec3Dfp32* _pFilter) override;
	TPtr<CZdk_TracerObject> CreateView() override;

	// Creates the model by the class name "CXR_Model_Landscape" ("Could not create
	// CXR_Model_Landscape object." when none is registered), replaces the previous one,
	// sets the placement to the identity and the save file name from the MODEL value
	// ("Could not set savefilename for the landscape file.", function "-", when it gives
	// no usable name).
	virtual void Create(const char* _pModelValue);

	// From a MODEL value "Landscape:NAME,...": the text after the first ":" up to the
	// first ",". The name must be a plain file name (no "/", "\", "..", drive or root);
	// the file is the game folder's "Models/Landscapes/" + NAME. Logs "(CZdk_TracerObject_
	// Landscape::SetSaveFileName) - Setting savefilename to %s" to the log and the
	// console. False, the file name unchanged and nothing logged, when there is no
	// usable name.
	bool SetSaveFileName(const char* _pModelValue);
	// The name SetSaveFileName takes from a MODEL value (empty when none), and whether
	// it is a plain file name.
	static CStr GetLandscapeName(const char* _pModelValue);
	static bool IsPlainFileName(const CStr& _Name);
	// The folder landscape files go to: the game folder (the executable's folder and
	// "ZDK_GAMEPATH", default "nqx1\") + "Models/Landscapes/".
	static CStr GetLandscapeFolder();

	// False without a model; otherwise the model's box and radius become the object's
	// and the result flags are cleared.
	bool UpdateBound();
	// The model's lighting, arguments passed on unchanged. Without a model:
	// CCException "No landscape." ("LightModel").
	int LightModel(CZdk_Tracer* _pTracer, int _Flags, fp32 _TexelSize, int _SuperSampling);
	// Saves the model under the save file name; without one "No landscape." ("Write").
	void Write();
};

#endif
