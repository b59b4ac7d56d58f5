// CTriangleMesh: the model converter's model under construction: a triangle-mesh core
// with its levels of detail, its animation set, the surface library material names
// are looked up in, frame counts and the folders a conversion script names; and the
// extended model file it is written to and read from.
//
// Extended model file (a data file): one EXTENDEDMODEL entry per mesh (no data, user
// words 0 and 0; its sub-directory is the mesh directory), the full-detail mesh first
// and then each level of detail, each followed by an ANIMATIONSET entry when that mesh
// has an animation set. All surfaces are stored once, in the base mesh's directory;
// the levels of detail carry no surfaces and no solids, and their clusters name
// surfaces by index in the base list.
#ifndef XMDCONV_H
#define XMDCONV_H

#include "XMDCommn.h"

class CXR_Anim_Base;

class CTriangleMesh : public CReferenceCount, public CTriangleMeshCore
{
	MRTC_DECLARE;

public:
	TList_Vector<TPtr<CTriangleMesh>> m_lspLOD;   // levels of detail, in the order added
	TPtr<CXR_Anim_Base> m_spAnim;                 // animation set stored with the model
	int32 m_VertexFormat;                         // 0, 1, 2 for "8", "16", "32"; recorded only
	TList_Vector<spCXW_Surface> m_lspSourceSurfaces; // surface library of the surface files
	int32 m_nFrames;                              // vertex-animation frames
	int32 m_nTFrames;                             // texture-coordinate frames
	CMat4Dfp32 m_Transform;
	CVec3Dfp32 m_Scale;
	CStr m_XMDPath;       // folder of DEST and LOD files (XMDPATH)
	CStr m_ASEPath;       // folder of SOURCE files (ASEPATH)
	CStr m_SurfacesPath;  // folder of surface files (SURFACESPATH)
	CStr m_SurfaceFiles;  // ";"-separated surface files (SURFACES)
	CStr m_SurfLODSuffix; // "L" and the SURFLOD number, appended to material names

	CTriangleMesh();
	~CTriangleMesh();

	// Empties the core, the levels of detail and the surface library, releases the
	// animation set and resets the counts, transform, scale and folders; the vertex
	// format keeps its value.
	void Clear();

	// Writes this model and its levels of detail to _Path. The surfaces of the levels
	// are merged into the base list by name (any letter case) and their clusters
	// renumbered; the file is written beside _Path and renamed over it. When the write
	// fails, the model is as it was and _Path untouched; when it succeeds, the levels
	// have no solids and every mesh shares the merged surface list.
	void WriteXMD(CStr _Path);
	// One EXTENDEDMODEL entry with this mesh's core, and its animation set after it.
	void WriteExtendedModel(CDataFile* _pDFile);
	// Reads a file of this layout into this model: the first EXTENDEDMODEL, the first
	// ANIMATIONSET after it, every further EXTENDEDMODEL as a level of detail.
	void ReadXMD(CStr _Path);
	// Reads the next EXTENDEDMODEL entry into the core ("Can't find EXTENDEDMODEL",
	// "Corrupt model. (1)" under "Read").
	void Read(CDataFile* _pDFile);
};

typedef TPtr<CTriangleMesh> spCTriangleMesh;

#endif
