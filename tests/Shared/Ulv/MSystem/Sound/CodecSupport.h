// Helpers of the codec tests: test signals, encoding and decoding through a codec over
// memory files, signal-to-noise and alignment measures, and ffmpeg as an independent
// decoder.
#ifndef CODECSUPPORT_H
#define CODECSUPPORT_H

#include "Sound/Codecs/MSound_Codec.h"
#include "Misc/MConsole.h"
#include "MRTC_ObjectManager.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace NCodecTest
{
inline CWaveData Format(int _nFrames, int _nChannels, int _SampleSize, int _Rate)
{
	CWaveData Data;
	Data.SetNumSamples(uint32(_nFrames));
	Data.SetChannels(_nChannels);
	Data.SetSampleSize(_SampleSize);
	Data.SetRate(_Rate);
	return Data;
}

// Interleaved samples as doubles in [-1, 1): 8-bit unsigned, 16-bit signed.
inline std::vector<double> ToDouble(const std::vector<uint8>& _lPCM, int _SampleSize)
{
	std::vector<double> l;
	if (_SampleSize == 1)
		for (uint8 v : _lPCM)
			l.push_back((double(v) - 128.0) / 128.0);
	else
		for (size_t i = 0; i + 1 < _lPCM.size(); i += 2)
			l.push_back(double(int16(uint16(_lPCM[i] | (_lPCM[i + 1] << 8)))) / 32768.0);
	return l;
}

// Signed 16-bit samples as doubles in [-1, 1).
inline std::vector<double> ToDouble(const std::vector<int16>& _l)
{
	std::vector<double> d;
	for (int16 v : _l)
		d.push_back(v / 32768.0);
	return d;
}

// A sine of _Period frames (every channel shifted by a quarter period), with _Period
// 0 noise of a fixed seed, with _Period -1 a chirp; amplitude _Amp of full scale.
inline std::vector<uint8> Signal(int _nFrames, int _nChannels, int _SampleSize, int _Period, double _Amp = 0.5)
{
	std::vector<uint8> l;
	uint32 Seed = 12345;
	for (int f = 0; f < _nFrames; f++)
		for (int c = 0; c < _nChannels; c++)
		{
			double v;
			if (_Period < 0)
			{
				// A chirp from 1/400 to 1/20 of the rate: no two stretches look alike.
				const double t = double(f) / _nFrames;
				v = _Amp * std::sin(2.0 * M_PI * f * (1.0 / 400.0 + t * (1.0 / 20.0 - 1.0 / 400.0) / 2.0) + 0.5 * c);
			}
			else if (_Period)
				v = _Amp * std::sin(2.0 * M_PI * (double(f) / _Period + 0.25 * c));
			else
			{
				Seed = Seed * 1664525u + 1013904223u;
				v = _Amp * (double(Seed >> 8) / double(1 << 24) * 2.0 - 1.0);
			}
			if (_SampleSize == 1)
				l.push_back(uint8(std::lround(128.0 + v * 127.0)));
			else
			{
				const int s = int(std::lround(v * 32767.0));
				l.push_back(uint8(s));
				l.push_back(uint8(s >> 8));
			}
		}
	return l;
}

// Signal-to-noise ratio in dB of _lOut against _lIn (the shorter length).
inline double SNR(const std::vector<double>& _lIn, const std::vector<double>& _lOut, size_t _Skip = 0)
{
	double Signal = 0, Noise = 0;
	for (size_t i = _Skip; i < std::min(_lIn.size(), _lOut.size()); i++)
	{
		Signal += _lIn[i] * _lIn[i];
		Noise += (_lIn[i] - _lOut[i]) * (_lIn[i] - _lOut[i]);
	}
	return 10.0 * std::log10(Signal / std::max(Noise, 1e-30));
}

// The lag (in samples of one channel, -_MaxLag.._MaxLag) at which _lOut matches _lIn
// best, by normalised cross-correlation of mono signals.
inline int BestLag(const std::vector<double>& _lIn, const std::vector<double>& _lOut, int _MaxLag)
{
	int Best = 0;
	double BestScore = -1e300;
	for (int Lag = -_MaxLag; Lag <= _MaxLag; Lag++)
	{
		double Sum = 0, Energy = 0;
		for (int i = _MaxLag; i + _MaxLag < int(_lIn.size()) && i < int(_lOut.size()); i++)
		{
			const int j = i + Lag;
			if (j < 0 || j >= int(_lOut.size()))
				continue;
			Sum += _lIn[size_t(i)] * _lOut[size_t(j)];
			Energy += _lOut[size_t(j)] * _lOut[size_t(j)];
		}
		const double Score = Energy > 0 ? Sum / std::sqrt(Energy) : -1e300;
		if (Score > BestScore)
		{
			BestScore = Score;
			Best = Lag;
		}
	}
	return Best;
}

inline spCSCC_Codec CreateCodec(const char* _pName)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(CStr("CMSound_Codec_%s", _pName).Str());
	return spCSCC_Codec(dynamic_cast<CSCC_Codec*>(spObj.Get()));
}

// The codec's stream for the samples, and the record the encoder left.
struct CEncoded
{
	std::vector<uint8> m_lBytes;
	CWaveData m_Format;
};

inline CEncoded Encode(const char* _pCodec, const CWaveData& _Format, const std::vector<uint8>& _lPCM, fp32 _Quality = 1.0f)
{
	spCSCC_Codec spCodec = CreateCodec(_pCodec);
	TList_Vector<uint8> lBytes;
	CCFile File;
	File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	spCodec->Init(_Format, uint32(_lPCM.size()), &File);
	if (!spCodec->CreateEncoder(_Quality))
		throw std::runtime_error("CreateEncoder refused");
	void* p = (void*)_lPCM.data();
	int n = int(_lPCM.size());
	while (n > 0)
	{
		const int Before = n;
		spCodec->AddData(&p, &n);
		if (n == Before)
			break;
	}
	spCodec->Close();
	CEncoded Result;
	Result.m_Format = spCodec->m_Format;
	File.Close();
	Result.m_lBytes.assign(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
	return Result;
}

// A decoder over a copy of the bytes.
class CDecoding
{
public:
	std::vector<uint8> m_lBytes;
	CCFile m_File;
	spCSCC_Codec m_spCodec;
	bool m_bOpened = false;

	CDecoding(const char* _pCodec, const CWaveData& _Format, const std::vector<uint8>& _lBytes) : m_lBytes(_lBytes)
	{
		if (m_lBytes.empty())
			m_lBytes.reserve(1);
		m_File.Open(m_lBytes.data(), int(m_lBytes.size()), int(m_lBytes.size()));
		m_spCodec = CreateCodec(_pCodec);
		m_spCodec->SetFile(&m_File);
		m_spCodec->m_Format = _Format;
		m_bOpened = m_spCodec->CreateDecoder(0);
	}
	~CDecoding()
	{
		m_spCodec = nullptr;
		m_File.Close();
	}
	int FrameSize() const { return m_spCodec->m_Format.GetSampleSize() * m_spCodec->m_Format.GetChannels(); }

	// One GetData call for _nBytes bytes; the bytes delivered. *_pResult its result.
	std::vector<uint8> Get(int _nBytes, bool _bLoop, bool* _pResult = nullptr, bool* _pProduced = nullptr)
	{
		std::vector<uint8> l(size_t(std::max(_nBytes, 1)));
		void* p = l.data();
		int n = _nBytes;
		bool bProduced = false;
		const bool bResult = m_spCodec->GetData(&p, &n, _bLoop, &bProduced);
		if (_pResult)
			*_pResult = bResult;
		if (_pProduced)
			*_pProduced = bProduced;
		l.resize(size_t(_nBytes - n));
		return l;
	}
	// Everything up to the end (without looping), in requests of _Chunk bytes.
	std::vector<uint8> All(int _Chunk = 4096)
	{
		std::vector<uint8> l;
		for (int i = 0; i < 100000; i++)
		{
			bool bMore = false;
			std::vector<uint8> lGot = Get(_Chunk, false, &bMore);
			l.insert(l.end(), lGot.begin(), lGot.end());
			if (!bMore)
				break;
		}
		return l;
	}
};

// A console registered as "SYSTEM.CONSOLE" while the scope lives; the lines written to
// it, oldest first.
class CConsoleCapture
{
public:
	TPtr<CConsole> m_spCon;
	CConsoleCapture() : m_spCon(new CConsole)
	{
		m_spCon->Create(64, CStr("SYSTEM.CONSOLE"));
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spCon.Get()), "SYSTEM.CONSOLE");
	}
	~CConsoleCapture() { MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spCon.Get()), "SYSTEM.CONSOLE"); }
	CConsoleCapture(const CConsoleCapture&) = delete;
	CConsoleCapture& operator=(const CConsoleCapture&) = delete;
	std::vector<std::string> Lines()
	{
		std::vector<std::string> l;
		CConsoleString* p = m_spCon->GetOutputTail();
		for (int i = 0; p && i < m_spCon->GetNumLines(); i++, p = p->m_pNext)
			l.push_back(p->m_Str.Str());
		return l;
	}
	bool Has(const std::string& _Line)
	{
		const std::vector<std::string> l = Lines();
		return std::find(l.begin(), l.end(), _Line) != l.end();
	}
};

// ffmpeg decodes the file at _Path to signed 16-bit samples; the frames it gave, or -1
// when ffmpeg is not on this machine.
inline bool HaveFFmpeg()
{
	return std::system("ffmpeg -version > /dev/null 2>&1") == 0;
}

inline int64 FFmpegFrames(const std::string& _Path, const char* _pFormat, int _nChannels)
{
	const std::string Out = _Path + ".pcm";
	const std::string Command = std::string("ffmpeg -nostdin -v error -y -f ") + _pFormat + " -i '" + _Path +
		"' -f s16le -acodec pcm_s16le '" + Out + "' > /dev/null 2>&1";
	if (std::system(Command.c_str()) != 0)
		return -1;
	return int64(NTestSupport::ReadBytes(Out).size()) / (2 * _nChannels);
}
} // namespace NCodecTest

#endif
