// fxdump: what an effect model's creation text draws. Creates a registered model by
// class name from creation text, renders it on the effect bench (tests/FxFrame.h) at
// a series of times, the bench's owner refreshed at 20 ticks per second in between,
// and reports per frame the buffers the model queued: vertex and triangle counts, the
// surface, and the box of the vertices as stored. As text, or as JSON.
//
//   fxdump --class NAME [--keys TEXT] [--time FROM:TO:STEP] [--seed N] [--json FILE]
//
// Exit codes: 0 done, 1 the JSON file could not be written, 2 bad arguments or a class
// that is not a registered model.
#ifndef FXDUMP_H
#define FXDUMP_H

#include "FxFrame.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace NFxDump
{
class COptions
{
public:
	std::string m_Class;
	std::string m_Keys;
	float m_From = 1.0f, m_To = 1.0f, m_Step = 1.0f;
	int m_Seed = 0;
	std::string m_Json; // empty: no JSON file
};

class CBuffer
{
public:
	int m_nVertices = 0;
	int m_nTriangles = 0;
	std::string m_Surface;
	float m_Min[3] = {0, 0, 0}, m_Max[3] = {0, 0, 0};
};

class CFrame
{
public:
	float m_Time = 0.0f;
	float m_BoundMin[3] = {0, 0, 0}, m_BoundMax[3] = {0, 0, 0}; // the model's bound box of the object, model space
	std::vector<CBuffer> m_lBuffers;
};

enum
{
	FXDUMP_MAXFRAMES = 100000,
};

// Outside text as a terminal or a JSON string may show it: control characters,
// bytes from 127 up, quotes and backslashes as \xNN.
inline std::string Escaped(const std::string& _s)
{
	std::string Out;
	for (unsigned char c : _s)
	{
		if (c < 32 || c >= 127 || c == '"' || c == '\\')
		{
			char Hex[8];
			snprintf(Hex, sizeof(Hex), "\\x%02X", c);
			Out += Hex;
		}
		else
			Out += char(c);
	}
	return Out;
}

inline const char* Usage()
{
	return "usage: fxdump --class NAME [--keys TEXT] [--time FROM:TO:STEP] [--seed N] [--json FILE]";
}

// A finite float of the whole text.
inline bool ParseFloat(const char* _p, float& _Out)
{
	char* pEnd = nullptr;
	const double v = strtod(_p, &pEnd);
	if (pEnd == _p || *pEnd || !std::isfinite(v) || std::fabs(v) > 1.0e9)
		return false;
	_Out = float(v);
	return true;
}

// 0 with the options filled, or 2 with the error.
inline int ParseArgs(int _argc, const char* const* _argv, COptions& _Opt, std::string& _Error)
{
	for (int i = 1; i < _argc; i++)
	{
		const std::string Arg = _argv[i];
		if (i + 1 >= _argc)
		{
			_Error = "missing value after " + Escaped(Arg);
			return 2;
		}
		const char* pValue = _argv[++i];
		if (Arg == "--class")
			_Opt.m_Class = pValue;
		else if (Arg == "--keys")
			_Opt.m_Keys = pValue;
		else if (Arg == "--json")
			_Opt.m_Json = pValue;
		else if (Arg == "--seed")
		{
			char* pEnd = nullptr;
			const long v = strtol(pValue, &pEnd, 10);
			if (pEnd == pValue || *pEnd || v < -32768 || v > 32767)
			{
				_Error = "--seed takes a number from -32768 to 32767";
				return 2;
			}
			_Opt.m_Seed = int(v);
		}
		else if (Arg == "--time")
		{
			std::string s = pValue;
			const size_t a = s.find(':'), b = (a == std::string::npos) ? a : s.find(':', a + 1);
			float From = 0.0f, To = 0.0f, Step = 0.0f;
			if (b == std::string::npos || !ParseFloat(s.substr(0, a).c_str(), From) ||
				!ParseFloat(s.substr(a + 1, b - a - 1).c_str(), To) || !ParseFloat(s.substr(b + 1).c_str(), Step) ||
				!(Step > 0.0f) || To < From || (To - From) / Step >= float(FXDUMP_MAXFRAMES))
			{
				_Error = "--time takes FROM:TO:STEP with FROM <= TO, STEP > 0 and at most 100000 frames";
				return 2;
			}
			_Opt.m_From = From;
			_Opt.m_To = To;
			_Opt.m_Step = Step;
		}
		else
		{
			_Error = "unknown option " + Escaped(Arg);
			return 2;
		}
	}
	if (_Opt.m_Class.empty())
	{
		_Error = "--class is required";
		return 2;
	}
	return 0;
}

// The frame times: FROM, FROM + STEP, ... up to TO (a last step that falls short of TO
// by less than a thousandth of a step still counts).
inline std::vector<float> FrameTimes(const COptions& _Opt)
{
	std::vector<float> l;
	const int n = int(std::floor((double(_Opt.m_To) - _Opt.m_From) / _Opt.m_Step + 1e-3)) + 1;
	for (int i = 0; i < n; i++)
		l.push_back(float(double(_Opt.m_From) + double(_Opt.m_Step) * i));
	return l;
}

// Renders the frames; 0, or 2 with "unknown model class: NAME". The model's console
// lines (warnings about its keys) go to _lConsole.
inline int Dump(const COptions& _Opt, std::vector<CFrame>& _lFrames, std::vector<std::string>& _lConsole,
	std::string& _Error)
{
	NFxFrame::CFxFrame Bench;
	if (!Bench.IsReady())
	{
		_Error = "the render stand-ins are not registered in this program";
		return 2;
	}
	TPtr<CXR_Model> spModel = NFxFrame::CFxFrame::CreateModel(_Opt.m_Class.c_str(), _Opt.m_Keys.c_str());
	if (!spModel)
	{
		_Error = "unknown model class: " + Escaped(_Opt.m_Class);
		return 2;
	}
	for (float Time : FrameTimes(_Opt))
	{
		Bench.TickTo(Time);
		NFxFrame::CFxAnimState S;
		S.m_Time = Time;
		S.m_Seed = int16(_Opt.m_Seed);
		CFrame F;
		F.m_Time = Time;
		for (const NFxFrame::CFxQueued& Q : Bench.Render(spModel, S))
		{
			CBuffer B;
			B.m_nVertices = Q.m_nVertices;
			B.m_nTriangles = Q.m_nTriangles;
			B.m_Surface = Q.m_Surface;
			for (int k = 0; k < 3; k++)
			{
				B.m_Min[k] = Q.m_BoxMin.k[k];
				B.m_Max[k] = Q.m_BoxMax.k[k];
			}
			F.m_lBuffers.push_back(B);
		}
		// The bound box the engine would cull the object by next, with the object's
		// instance from the owner's holder.
		CXR_AnimStateRec State = Bench.AnimState(S);
		State.m_spModelInstance = TPtr<CXR_ModelInstance>(dynamic_cast<CXR_ModelInstance*>(Bench.Holder().Get()));
		CBox3Dfp32 Bound;
		spModel->GetBound_Box(Bound, &State);
		for (int k = 0; k < 3; k++)
		{
			F.m_BoundMin[k] = Bound.m_Min.k[k];
			F.m_BoundMax[k] = Bound.m_Max.k[k];
		}
		_lFrames.push_back(F);
	}
	_lConsole = Bench.m_lConsole;
	return 0;
}

inline std::string FormatText(const COptions& _Opt, const std::vector<CFrame>& _lFrames)
{
	std::string Out;
	char Line[512];
	snprintf(Line, sizeof(Line), "%s: %d frames\n", Escaped(_Opt.m_Class).c_str(), int(_lFrames.size()));
	Out += Line;
	for (size_t f = 0; f < _lFrames.size(); f++)
	{
		const CFrame& F = _lFrames[f];
		snprintf(Line, sizeof(Line), "frame %d, time %g: %d buffers, bound (%g %g %g) - (%g %g %g)\n", int(f), F.m_Time,
			int(F.m_lBuffers.size()), F.m_BoundMin[0], F.m_BoundMin[1], F.m_BoundMin[2], F.m_BoundMax[0], F.m_BoundMax[1],
			F.m_BoundMax[2]);
		Out += Line;
		for (size_t b = 0; b < F.m_lBuffers.size(); b++)
		{
			const CBuffer& B = F.m_lBuffers[b];
			snprintf(Line, sizeof(Line), "  buffer %d: %d vertices, %d triangles, surface %s, box (%g %g %g) - (%g %g %g)\n",
				int(b), B.m_nVertices, B.m_nTriangles, B.m_Surface.empty() ? "-" : Escaped(B.m_Surface).c_str(),
				B.m_Min[0], B.m_Min[1], B.m_Min[2], B.m_Max[0], B.m_Max[1], B.m_Max[2]);
			Out += Line;
		}
	}
	return Out;
}

inline std::string FormatJson(const COptions& _Opt, const std::vector<CFrame>& _lFrames)
{
	std::string Out = "{\"class\": \"" + Escaped(_Opt.m_Class) + "\", \"keys\": \"" + Escaped(_Opt.m_Keys) +
					  "\", \"seed\": " + std::to_string(_Opt.m_Seed) + ", \"frames\": [";
	char Num[256];
	for (size_t f = 0; f < _lFrames.size(); f++)
	{
		const CFrame& F = _lFrames[f];
		snprintf(Num, sizeof(Num),
			"%s\n  {\"time\": %.9g, \"bound\": {\"min\": [%.9g, %.9g, %.9g], \"max\": [%.9g, %.9g, %.9g]}, \"buffers\": [",
			f ? "," : "", F.m_Time, F.m_BoundMin[0], F.m_BoundMin[1], F.m_BoundMin[2], F.m_BoundMax[0], F.m_BoundMax[1],
			F.m_BoundMax[2]);
		Out += Num;
		for (size_t b = 0; b < F.m_lBuffers.size(); b++)
		{
			const CBuffer& B = F.m_lBuffers[b];
			snprintf(Num, sizeof(Num),
				"%s{\"vertices\": %d, \"triangles\": %d, \"surface\": \"%s\", \"min\": [%.9g, %.9g, %.9g], \"max\": [%.9g, %.9g, %.9g]}",
				b ? ", " : "", B.m_nVertices, B.m_nTriangles, Escaped(B.m_Surface).c_str(), B.m_Min[0], B.m_Min[1],
				B.m_Min[2], B.m_Max[0], B.m_Max[1], B.m_Max[2]);
			Out += Num;
		}
		Out += "]}";
	}
	Out += "\n]}\n";
	return Out;
}

// Writes the text to a file beside _Path and renames it over _Path, so a failed write
// leaves what was there. False on any failure.
inline bool WriteFile(const std::string& _Path, const std::string& _Text)
{
	const std::string Temp = _Path + ".tmp";
	FILE* pFile = fopen(Temp.c_str(), "wb");
	if (!pFile)
		return false;
	const bool bWritten = fwrite(_Text.data(), 1, _Text.size(), pFile) == _Text.size();
	const bool bClosed = fclose(pFile) == 0;
	if (!bWritten || !bClosed || rename(Temp.c_str(), _Path.c_str()) != 0)
	{
		remove(Temp.c_str());
		return false;
	}
	return true;
}

// The whole program: 0, 1 or 2 as above; the report to _Out, errors and the model's
// warnings to _Err.
inline int Main(int _argc, const char* const* _argv, std::string& _Out, std::string& _Err)
{
	COptions Opt;
	std::string Error;
	if (ParseArgs(_argc, _argv, Opt, Error))
	{
		_Err += "fxdump: " + Error + "\n" + Usage() + "\n";
		return 2;
	}
	std::vector<CFrame> lFrames;
	std::vector<std::string> lConsole;
	if (Dump(Opt, lFrames, lConsole, Error))
	{
		_Err += Error + "\n";
		return 2;
	}
	for (const std::string& s : lConsole)
	{
		// Without the console's colour markup ("\xA7c" and three digits).
		const std::string Line = (s.size() >= 5 && (unsigned char)s[0] == 0xA7 && s[1] == 'c') ? s.substr(5) : s;
		_Err += Escaped(Line) + "\n";
	}
	_Out += FormatText(Opt, lFrames);
	if (!Opt.m_Json.empty() && !WriteFile(Opt.m_Json, FormatJson(Opt, lFrames)))
	{
		_Err += "fxdump: cannot write " + Escaped(Opt.m_Json) + "\n";
		return 1;
	}
	return 0;
}
} // namespace NFxDump

#endif
