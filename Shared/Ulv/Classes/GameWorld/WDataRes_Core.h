// The resources a world needs to create its objects: library names (DLL), registries
// (XRG), world-object classes (CLS) and world-object templates (TPL). All four read
// everything in Create and have no load or unload of their own.
#ifndef WDATARES_CORE_H
#define WDATARES_CORE_H

#include "WDataCore.h"

#include "MDA_ThinArray.h"
#include "Misc/MRegistry.h"
#include "Misc/MRegistry_Compiled.h"

class MRTC_RuntimeClass_WObject;

// A named library entry; no library is loaded.
class CWRes_DLL : public CWResource
{
	MRTC_DECLARE;

public:
	CStr m_LibraryName; // stays empty

	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
};

// A registry read from the compiled file (rest + ".XCR") or, without one, from
// registry text (rest + ".XRG"); neither gives no resource.
class CWRes_Registry : public CWResource
{
	MRTC_DECLARE;

public:
	spCRegistry m_spRegistry;
	spCRegistryCompiled m_spCompiled; // null when read from text

	~CWRes_Registry();
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	virtual CRegistry* GetRegistry();
};

// A world-object class: binds the runtime class "CWObject_" + rest (any case).
class CWRes_Class : public CWResource, public IWResourceStatistics
{
	MRTC_DECLARE;

public:
	enum
	{
		STATISTICS_SIZE = 32,
	};

	MRTC_RuntimeClass_WObject* m_pRTC; // static, not owned
	uint8 m_Statistics[STATISTICS_SIZE]; // the world server's

	CWRes_Class();
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	virtual MRTC_RuntimeClass_WObject* GetRuntimeClass();
	void ClearStatistics() override;
	virtual void* GetStatistics();
};

// A template of the game registry's "SERVER\TEMPLATES", evaluated once into ready
// object registries (sub-objects first, the template's own entity last) with their
// placements; the registries have no ORIGIN, ANGLE or ANGLES keys.
class CWRes_Template : public CWResource
{
	MRTC_DECLARE;

public:
	TThinArray<CMat4Dfp32> m_lPositions;
	TThinArray<spCRegistry> m_lspObjects;
	TThinArray<spCRegistryCompiled> m_lspCompiled;

	// The object registries go before the compiled registries that own their nodes.
	~CWRes_Template();
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
};

#endif
