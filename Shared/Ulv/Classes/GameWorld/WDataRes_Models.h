// The model resources that are not part of a world file: the common base of every
// model resource, engine model files (XMD), procedural models made by class name (CTM)
// and procedural models that also take a file (CMF). The world's BSP models derive
// from the same base (WDataRes_XW.h).
//
// Names keep their prefix and colon; each class works on the text from the fifth
// character on:
//   XMD: model [":" parameters]   the file "MODELS\" + model + ".XMD"; parameters go
//                                 to the mesh's Create before it reads the file
//   CTM: suffix [":" parameters]  a model of the class "CXR_Model_" + suffix
//   CMF: suffix ":" file ["," parameters]
//                                 the same, created with the resolved file, a comma
//                                 and the parameters
#ifndef WDATARES_MODELS_H
#define WDATARES_MODELS_H

#include "WData.h"

class CXR_Model;

// The common base of the model resources: the model a resource holds. Abstract and
// not registered.
class CWRes_Model : public CWResource
{
public:
	// The held model, or null.
	virtual CXR_Model* GetModel() = 0;
	// Precaches the held model with the engine (which may be null).
	void OnPrecache(CXR_Engine* _pEngine) override;
};

// An engine model file, read on load unless the environment key "rs_preload_xmd" is 0.
// A missing file falls back to "MODELS\COORDSYS.XMD" with a warning per missing file.
class CWRes_Model_XMD : public CWRes_Model
{
	MRTC_DECLARE;

public:
	TPtr<CXR_Model> m_spModel;
	uint8 m_bFileFound;       // 1 until the resolved file turned out not to exist
	CWorldData* m_pWData;     // not owned

	CWRes_Model_XMD();
	~CWRes_Model_XMD();

	CXR_Model* GetModel() override;
	// Reads the model file now (see the header comment); errors of the mesh reader
	// travel out with the new model held.
	virtual void ReadModel();

	// Keeps the manager; reads nothing.
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	void OnRefresh() override;
	void OnHibernate() override;
	void OnLoad() override;
	void OnUnload() override;
	// Loads first, so a precache reads the file when it was not loaded.
	void OnPrecache(CXR_Engine* _pEngine) override;
};

// A procedural model made once at creation; it lives as long as the resource.
class CWRes_Model_Custom : public CWRes_Model
{
	MRTC_DECLARE;

public:
	TPtr<CXR_Model> m_spModel;

	~CWRes_Model_Custom();
	// False, without a message, when the suffix names no creatable model class.
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	CXR_Model* GetModel() override;
};

// A procedural model made from a file: made at creation, dropped on unload and made
// anew on the next load.
class CWRes_Model_Custom_File : public CWRes_Model_Custom
{
	MRTC_DECLARE;

public:
	CWorldData* m_pWData; // not owned

	CWRes_Model_Custom_File();
	// Keeps the manager and loads at once; true whenever the base succeeds.
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	void OnLoad() override;
	void OnUnload() override;
};

// Shared by the resources: the text of a resource name after its prefix and colon.
CStr WRes_NameRest(const CStr& _Name);
// Shared by the resources: the integer value of an environment key whose default is
// "1" (1 as well when there is no system or environment).
int WRes_EnvironmentValue(const char* _pKey);

// Shared by the readers of inheritance chains (dialogues, animation lists): whether
// _Name was read before in the chain (any case), else enters it. A repeated name
// writes "<_pWhat> <_First> <_pVerb> itself through <_Name>" as a warning, and the
// chain ends there instead of going round for ever.
bool WRes_ChainRepeats(TList_Vector<CStr>& _lRead, const CStr& _Name, const char* _pWhat, const CStr& _First,
	const char* _pVerb);

#endif
