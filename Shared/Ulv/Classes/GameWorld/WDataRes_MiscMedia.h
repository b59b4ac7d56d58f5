// Surface and font resources.
//   SUR: name   a surface the surface context "SYSTEM.SURFACECONTEXT" knows (an unknown
//               name holds ID 0, which is what the context answers for it)
//   XFC: name   the font file "FONTS\" + name (upper case, ".XFC" added when missing),
//               read at creation and held until the resource is destroyed
#ifndef WDATARES_MISCMEDIA_H
#define WDATARES_MISCMEDIA_H

#include "WData.h"

class CXW_Surface;
class CRC_Font;

class CWRes_Surface : public CWResource
{
	MRTC_DECLARE;

public:
	int32 m_SurfaceID;

	CWRes_Surface();
	// False without a surface context and for a name of 4 characters or fewer.
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	// Prepares the surface's textures (again on every load).
	void OnLoad() override;
	// Marks the surface's textures for precaching (texture parameter 1 set to 1).
	void OnPrecache(CXR_Engine* _pEngine) override;
	// The context's surface of the ID, null without a surface context.
	virtual CXW_Surface* GetSurface();
};

class CWRes_XFC : public CWResource
{
	MRTC_DECLARE;

public:
	TPtr<CRC_Font> m_spFont;

	~CWRes_XFC();
	// False without a message when the file does not exist; a bad file throws from
	// the font reader.
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	virtual CRC_Font* GetFont();
};

#endif
