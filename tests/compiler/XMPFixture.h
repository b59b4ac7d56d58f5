// Small XMP maps for the map reader's tests and its fuzz target: box brushes in the
// key form, surfaces with a solid medium, and maps written as whole files of the RAM
// volume.
#ifndef XMPFIXTURE_H
#define XMPFIXTURE_H

#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "XRSurf.h"
#include "XWWorld.h"
#include "XWXMP.h"

#include <string>
#include <vector>

namespace NXMPTest
{
// A surface whose base key frame holds a medium of the flags _Medium.
inline TPtr<CXW_Surface> Surface(const char* _pName, int32 _Medium = XW_MEDIUM_SOLID, uint32 _SurfFlags = 0)
{
	TPtr<CXW_Surface> spSurf = new CXW_Surface;
	spSurf->m_Name = _pName;
	spSurf->m_Flags = _SurfFlags;
	spCXW_SurfaceSequence spSeq = new CXW_SurfaceSequence;
	spSeq->SetNumKeyFrames(1);
	spSeq->m_lspKeys[0]->SetDuration(1.0f);
	spSeq->UpdateTimes();
	spSurf->m_lspSequences.Add(spSeq);
	CXR_MediumDesc& M = spSurf->GetBaseFrame()->m_Medium;
	M.Clear();
	M.m_MediumFlags = _Medium;
	return spSurf;
}

// The surfaces the test maps name.
inline void AddSurfaces(TList_Vector<TPtr<CXW_Surface>>& _lsp)
{
	_lsp.Add(Surface("*DEFAULT"));
	_lsp.Add(Surface("STONE"));
	_lsp.Add(Surface("GLASS", XW_MEDIUM_SOLID, XW_SURFFLAGS_TRANSPARENT));
	_lsp.Add(Surface("CLIP", XW_MEDIUM_PLAYERSOLID, XW_SURFFLAGS_INVISIBLE));
	_lsp.Add(Surface("DUAL", XW_MEDIUM_SOLID | XW_MEDIUM_DUALSIDED));
	_lsp.Add(Surface("*USERPORTAL", 0, XW_SURFFLAGS_INVISIBLE));
	_lsp.Add(Surface("*CSG-RESULT"));
}

inline std::string Num(double _v)
{
	char Buf[64];
	snprintf(Buf, sizeof(Buf), "%g", _v);
	return Buf;
}

// The six BRUSH_PLANE_ keys of an axis box, each face of surface _Surf (_PortalSide:
// the face index 0-5, -x +x -y +y -z +z, that takes "*USERPORTAL" instead).
inline std::string BoxPlanes(double _x0, double _y0, double _z0, double _x1, double _y1, double _z1,
	const char* _pSurf = "STONE", int _PortalSide = -1)
{
	const double lMin[3] = {_x0, _y0, _z0}, lMax[3] = {_x1, _y1, _z1};
	std::string s;
	for (int f = 0; f < 6; f++)
	{
		const int i = f / 2, j = (i + 1) % 3, k = (i + 2) % 3;
		const bool bPositive = f & 1;
		double p1[3] = {lMin[0], lMin[1], lMin[2]};
		p1[i] = bPositive ? lMax[i] : lMin[i];
		double p2[3] = {p1[0], p1[1], p1[2]}, p3[3] = {p1[0], p1[1], p1[2]};
		// The normal (p3 - p1) x (p2 - p1) points out of the box.
		if (bPositive)
			p2[k] += 16, p3[j] += 16;
		else
			p2[j] += 16, p3[k] += 16;
		std::string v = "2";
		for (const double* p : {p1, p2, p3})
			v += ", " + Num(p[0]) + "," + Num(p[1]) + "," + Num(p[2]);
		v += std::string(", ") + ((f == _PortalSide) ? "*USERPORTAL" : _pSurf) + ", 0, 0, 0, 0, 1, 1";
		s += "\"BRUSH_PLANE_" + std::to_string(f) + "\" \"" + v + "\"\n";
	}
	return s;
}

// A BRUSH node of an axis box with extra keys.
inline std::string Box(double _x0, double _y0, double _z0, double _x1, double _y1, double _z1,
	const std::string& _Extra = "", const char* _pSurf = "STONE", int _PortalSide = -1)
{
	return "{\n\"CLASSNAME\" \"BRUSH\"\n" + _Extra + BoxPlanes(_x0, _y0, _z0, _x1, _y1, _z1, _pSurf, _PortalSide) + "}\n";
}

// An entity node of the class with keys and children.
inline std::string Entity(const char* _pClass, const std::string& _Body)
{
	return std::string("{\n\"CLASSNAME\" \"") + _pClass + "\"\n" + _Body + "}\n";
}

// A map file: the root group around the nodes.
inline std::string Map(const std::string& _Nodes)
{
	return "{\n" + _Nodes + "}\n";
}

inline void WriteFile(const std::string& _Name, const std::string& _Text)
{
	CDiskUtil::DelFile(CStr(_Name.c_str()));
	CCFile File;
	File.Open(CStr(_Name.c_str()), FILEMODE_WRITE | FILEMODE_BINARY);
	if (_Text.size())
		File.Write(_Text.data(), mint(_Text.size()));
	File.Close();
}

// A world with the test surfaces.
inline TPtr<CXWorld> NewWorld()
{
	TPtr<CXWorld> spWorld = new CXWorld;
	AddSurfaces(spWorld->m_lspSurfaces);
	return spWorld;
}
} // namespace NXMPTest

#endif
