#!/usr/bin/env python3
"""Writes the bundled sample project, samples/mac-sample/ReelhaulSample/Projects/Sample.prproj.

A small edit saved by Premiere Pro 22.6 on a Mac, with the structure Premiere writes (see the
project walk in core/scan/project_structure.cpp): sequence 本編 plays a clip of A001_C002 夕景.mov (with
a proxy attached), the time-lapse image sequence, an interview clip whose file is offline, the
narration, and the nested sequence オープニング (the title card over the music bed). B-roll &
cutaways.mp4 and logo.psd are imported but used by no sequence. The narration's conformed audio and
peak file are Premiere's caches; the export settings name a file Premiere would write.

The media that the project names and that exist sit beside the project under their folders; the
files this script adds (the proxy, the frames) are filled with fixed noise, so a second run writes
the same bytes. Standard library only; run it again after a change.
"""
import gzip
import hashlib
import os
from xml.sax.saxutils import escape

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "mac-sample", "ReelhaulSample")
VOLUME = "/Volumes/ReelhaulSample"

TICKS = 254016000000  # per second
FRAME = TICKS // 30   # the edit runs at 30 frames a second
STILL_IN = 3600 * TICKS  # where Premiere places clips of a still on its virtual timeline
VIDEO = "228cda18-3625-4d2d-951e-348879e4ed93"
AUDIO = "80b8e3d5-6dca-4195-aefb-cb5f407ab009"
FILE_IMPORTER = "1fa18bfa-255c-44b1-ad73-56bcd99fceaf"
CACHE = "/Users/editor/Library/Application Support/Adobe/Common"

TIMELAPSE_FRAMES = 24


def uid(name):
    """A fixed GUID per name, so that the text does not change from run to run."""
    h = hashlib.sha1(name.encode()).hexdigest()
    return f"{h[:8]}-{h[8:12]}-4{h[13:16]}-a{h[17:20]}-{h[20:32]}"


def noise(name, size):
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(f"{name}/{counter}".encode()).digest()
        counter += 1
    return bytes(out[:size])


class Media:
    def __init__(self, rel, kind="file", audio=True, video=True, duration=10 * TICKS, frames=0,
                 proxy_of=None, conformed=None, peak=None):
        self.rel, self.kind, self.audio, self.video = rel, kind, audio, video
        self.duration, self.frames, self.proxy_of = duration, frames, proxy_of
        self.conformed, self.peak = conformed, peak
        self.uid = uid("media:" + rel)
        self.key = uid("filekey:" + rel)
        self.proxy = None

    @property
    def path(self):
        return f"{VOLUME}/{self.rel}" if not self.rel.startswith("/") else self.rel

    @property
    def name(self):
        return self.path.rsplit("/", 1)[1]


class Writer:
    def __init__(self):
        self.objects = []
        self.next_id = 1

    def id(self):
        self.next_id += 1
        return self.next_id

    def add(self, text):
        self.objects.append(text)

    def media_source(self, media, audio):
        """A media source of its own for one clip, as Premiere gives every clip."""
        oid = self.id()
        tag = "AudioMediaSource" if audio else "VideoMediaSource"
        content = ""
        if media.proxy is not None and not audio:
            content = f'\n\t\t\t\t<ProxyMedia ObjectURef="{media.proxy.uid}"/>\n\t\t\t'
        self.add(f'\t<{tag} ObjectID="{oid}" ClassID="{"f588da05-fc2a-4fbc-9383-74d653b379e3" if audio else "e64ddf74-8fac-4682-8aa8-0e0ca2248949"}" Version="2">\n'
                 f'\t\t<MediaSource Version="4">\n\t\t\t<Content Version="10">{content}</Content>\n'
                 f'\t\t\t<Media ObjectURef="{media.uid}"/>\n\t\t</MediaSource>\n'
                 f'\t\t<OriginalDuration>{media.duration}</OriginalDuration>\n\t</{tag}>\n')
        return oid

    def clip(self, source, audio, in_point=None, out_point=None):
        oid = self.id()
        tag = "AudioClip" if audio else "VideoClip"
        class_id = "b8830d03-de02-41ee-84ec-fe566dc70cd9" if audio else "9308dbef-2440-4acb-9ab2-953b9a4e82ec"
        points = ""
        # From format version 33 on, an In of 0 is left out.
        if in_point:
            points += f"\t\t\t<InPoint>{in_point}</InPoint>\n"
        if out_point is not None:
            points += f"\t\t\t<OutPoint>{out_point}</OutPoint>\n"
        self.add(f'\t<{tag} ObjectID="{oid}" ClassID="{class_id}" Version="{8 if audio else 11}">\n'
                 f'\t\t<Clip Version="18">\n\t\t\t<Source ObjectRef="{source}"/>\n{points}'
                 f'\t\t\t<ClipID>{uid(f"clip:{oid}")}</ClipID>\n\t\t\t<InUse>{"true" if out_point is not None else "false"}</InUse>\n'
                 f'\t\t</Clip>\n\t</{tag}>\n')
        return oid

    def master_clip(self, name, clips):
        muid = uid("master:" + name)
        items = "".join(f'\t\t\t<Clip Index="{i}" ObjectRef="{c}"/>\n' for i, c in enumerate(clips))
        self.add(f'\t<MasterClip ObjectUID="{muid}" ClassID="fb11c33a-b0a9-4465-aa94-b6d5db2628cf" Version="11">\n'
                 f'\t\t<Clips Version="1">\n{items}\t\t</Clips>\n\t\t<Name>{escape(name)}</Name>\n'
                 f'\t\t<MasterClipChangeVersion>1</MasterClipChangeVersion>\n\t</MasterClip>\n')
        puid = uid("item:" + name)
        self.add(f'\t<ClipProjectItem ObjectUID="{puid}" ClassID="cb4e0ed7-aca1-4171-8525-e3658dec06dd" Version="1">\n'
                 f'\t\t<ProjectItem Version="1">\n\t\t\t<Name>{escape(name)}</Name>\n\t\t</ProjectItem>\n'
                 f'\t\t<MasterClip ObjectURef="{muid}"/>\n\t</ClipProjectItem>\n')
        return puid, muid

    def media_master(self, media):
        """The project panel's item of an imported file: one clip per stream it has."""
        clips = []
        if media.video:
            clips.append(self.clip(self.media_source(media, False), False))
        if media.audio:
            clips.append(self.clip(self.media_source(media, True), True))
        return self.master_clip(media.name, clips)

    def media(self, m):
        audio_stream = video_stream = None
        if m.audio:
            audio_stream = self.id()
            caches = ""
            if m.conformed:
                caches += f"\t\t<ConformedAudioPath>{escape(m.conformed)}</ConformedAudioPath>\n"
            if m.peak:
                caches += f"\t\t<PeakFilePath>{escape(m.peak)}</PeakFilePath>\n"
            self.add(f'\t<AudioStream ObjectID="{audio_stream}" ClassID="0b5cf52f-2b85-4863-890b-8844b64ecfe9" Version="7">\n'
                     f'\t\t<FrameRate>5292000</FrameRate>\n{caches}\t\t<SampleType>4</SampleType>\n'
                     f'\t\t<Duration>{m.duration}</Duration>\n'
                     f'\t\t<AudioChannelLayout>[{{"channellabel":100}},{{"channellabel":101}}]</AudioChannelLayout>\n'
                     f'\t</AudioStream>\n')
        if m.video:
            video_stream = self.id()
            kind = ""
            if m.kind == "still":
                kind = "\t\t<IsStill>true</IsStill>\n"
            elif m.kind == "image_sequence":
                kind = "\t\t<IsNumberedStills>true</IsNumberedStills>\n"
            self.add(f'\t<VideoStream ObjectID="{video_stream}" ClassID="a36e4719-3ec6-4a0c-ab11-8b4aab377aa5" Version="19">\n'
                     f'{kind}\t\t<FrameRate>{FRAME}</FrameRate>\n\t\t<FrameRect>0,0,1920,1080</FrameRect>\n'
                     f'\t\t<Duration>{m.duration}</Duration>\n\t\t<AlphaType>{2 if m.kind != "file" else 1}</AlphaType>\n'
                     f'\t</VideoStream>\n')
        fields = ""
        if audio_stream:
            fields += f'\t\t<AudioStream ObjectRef="{audio_stream}"/>\n'
        if video_stream:
            fields += f'\t\t<VideoStream ObjectRef="{video_stream}"/>\n'
        # Relative to the folder the project was saved in (Projects/).
        relative = "../" + m.rel if not m.rel.startswith("/") else "../../../.." + m.rel
        fields += (f"\t\t<RelativePath>{escape(relative)}</RelativePath>\n"
                   f"\t\t<FilePath>{escape(m.path)}</FilePath>\n")
        if m.proxy_of is not None:
            fields += "\t\t<IsProxy>true</IsProxy>\n"
        if m.kind == "still":
            fields += "\t\t<Infinite>true</Infinite>\n"
        fields += (f"\t\t<ImplementationID>{FILE_IMPORTER}</ImplementationID>\n"
                   f"\t\t<Title>{escape(m.name)}</Title>\n\t\t<FileKey>{m.key}</FileKey>\n"
                   f"\t\t<ActualMediaFilePath>{escape(m.path)}</ActualMediaFilePath>\n"
                   f"\t\t<ConformedAudioRate>{5292000 if m.audio else 9223372036854775807}</ConformedAudioRate>\n")
        self.add(f'\t<Media ObjectUID="{m.uid}" ClassID="7a5c103e-f3ac-4391-b6b4-7cc3d2f9a7ff" Version="26">\n'
                 f'{fields}\t</Media>\n')


class Sequence:
    def __init__(self, name):
        self.name = name
        self.uid = uid("sequence:" + name)
        self.tracks = {False: [[]], True: [[]]}  # audio? -> tracks -> items
        self.sources = {}

    def put(self, audio, track, start, end, media=None, nest=None, in_point=0):
        while len(self.tracks[audio]) <= track:
            self.tracks[audio].append([])
        self.tracks[audio][track].append((start, end, media, nest, in_point))


def write_sequence_sources(w, seq):
    """A sequence's own pair of sources, which its master clip and every nest of it share."""
    for audio in (False, True):
        oid = w.id()
        tag = "AudioSequenceSource" if audio else "VideoSequenceSource"
        class_id = "e8d4cc83-38cb-491f-9d94-e5f7e3b205ee" if audio else "4752dfa9-7a7e-4a3b-a25b-cafde1a8d036"
        w.add(f'\t<{tag} ObjectID="{oid}" ClassID="{class_id}" Version="{7 if audio else 3}">\n'
              f'\t\t<SequenceSource Version="4">\n\t\t\t<Content Version="10"></Content>\n'
              f'\t\t\t<Sequence ObjectURef="{seq.uid}"/>\n\t\t</SequenceSource>\n\t</{tag}>\n')
        seq.sources[audio] = oid
    clips = [w.clip(seq.sources[False], False), w.clip(seq.sources[True], True)]
    return w.master_clip(seq.name, clips)


def write_sequence(w, seq):
    groups = {}
    for audio in (False, True):
        track_uids = []
        for index, items in enumerate(seq.tracks[audio]):
            item_ids = []
            for start, end, media, nest, in_point in items:
                if nest is not None:
                    source = nest.sources[audio]
                else:
                    source = w.media_source(media, audio)
                clip = w.clip(source, audio, in_point, in_point + (end - start))
                subclip = w.id()
                w.add(f'\t<SubClip ObjectID="{subclip}" ClassID="e0c58dc9-dbdd-4166-aef7-5db7e3f22e84" Version="5">\n'
                      f'\t\t<Clip ObjectRef="{clip}"/>\n'
                      + (f'\t\t<MasterClip ObjectURef="{uid("master:" + (nest.name if nest else media.name))}"/>\n')
                      + f'\t\t<Name>{escape(nest.name if nest else media.name)}</Name>\n\t</SubClip>\n')
                item = w.id()
                tag = "AudioClipTrackItem" if audio else "VideoClipTrackItem"
                class_id = "064ec682-9ba6-11d5-af2d-9ca32c7d6164" if audio else "368b0406-29e3-4923-9fcd-094fbf9a1089"
                w.add(f'\t<{tag} ObjectID="{item}" ClassID="{class_id}" Version="6">\n'
                      f'\t\t<ClipTrackItem Version="8">\n\t\t\t<TrackItem Version="4">\n'
                      f'\t\t\t\t<Start>{start}</Start>\n\t\t\t\t<End>{end}</End>\n\t\t\t</TrackItem>\n'
                      f'\t\t\t<SubClip ObjectRef="{subclip}"/>\n\t\t</ClipTrackItem>\n\t</{tag}>\n')
                item_ids.append(item)
            track_uid = uid(f"track:{seq.name}:{audio}:{index}")
            tag = "AudioClipTrack" if audio else "VideoClipTrack"
            class_id = "097f6203-99ae-11d5-84f2-8cf14bde7040" if audio else "f68dcd81-8805-11d5-af2d-9bfa89d4ddd4"
            media_type = AUDIO if audio else VIDEO
            refs = "".join(f'\t\t\t\t\t<TrackItem Index="{i}" ObjectRef="{t}"/>\n' for i, t in enumerate(item_ids))
            w.add(f'\t<{tag} ObjectUID="{track_uid}" ClassID="{class_id}" Version="{6 if audio else 1}">\n'
                  f'\t\t<ClipTrack Version="2">\n\t\t\t<Track Version="3">\n'
                  f'\t\t\t\t<MediaType>{media_type}</MediaType>\n\t\t\t\t<Index>{index}</Index>\n'
                  f'\t\t\t\t<ID>{index + 1}</ID>\n\t\t\t\t<IsSyncLocked>true</IsSyncLocked>\n\t\t\t</Track>\n'
                  f'\t\t\t<ClipItems Version="3">\n\t\t\t\t<TrackItems Version="1">\n{refs}\t\t\t\t</TrackItems>\n'
                  f'\t\t\t\t<MediaType>{media_type}</MediaType>\n\t\t\t\t<Index>{index}</Index>\n\t\t\t</ClipItems>\n'
                  f'\t\t\t<TransitionItems Version="3">\n\t\t\t\t<MediaType>{media_type}</MediaType>\n'
                  f'\t\t\t\t<Index>{index}</Index>\n\t\t\t</TransitionItems>\n\t\t</ClipTrack>\n\t</{tag}>\n')
            track_uids.append(track_uid)
        group = w.id()
        tag = "AudioTrackGroup" if audio else "VideoTrackGroup"
        class_id = "9b9238b9-53a8-4cc3-b03f-b36246d052e6" if audio else "9e9abf7a-0918-49c2-91ae-991b5dde77bb"
        tracks = "".join(f'\t\t\t\t<Track Index="{i}" ObjectURef="{t}"/>\n' for i, t in enumerate(track_uids))
        w.add(f'\t<{tag} ObjectID="{group}" ClassID="{class_id}" Version="{6 if audio else 11}">\n'
              f'\t\t<TrackGroup Version="1">\n\t\t\t<Tracks Version="1">\n{tracks}\t\t\t</Tracks>\n'
              f'\t\t\t<FrameRate>{5292000 if audio else FRAME}</FrameRate>\n\t\t</TrackGroup>\n\t</{tag}>\n')
        groups[audio] = group
    w.add(f'\t<Sequence ObjectUID="{seq.uid}" ClassID="6a15d903-8739-11d5-af2d-9b7855ad8974" Version="11">\n'
          f'\t\t<TrackGroups Version="1">\n'
          f'\t\t\t<TrackGroup Version="1" Index="0">\n\t\t\t\t<First>{AUDIO}</First>\n'
          f'\t\t\t\t<Second ObjectRef="{groups[True]}"/>\n\t\t\t</TrackGroup>\n'
          f'\t\t\t<TrackGroup Version="1" Index="1">\n\t\t\t\t<First>{VIDEO}</First>\n'
          f'\t\t\t\t<Second ObjectRef="{groups[False]}"/>\n\t\t\t</TrackGroup>\n'
          f'\t\t</TrackGroups>\n\t\t<Name>{escape(seq.name)}</Name>\n\t</Sequence>\n')


def main():
    a001 = Media("Footage/A001_C002 夕景.mov", duration=20 * TICKS)
    proxy = Media("Footage/Proxies/A001_C002 夕景_Proxy.mov", duration=20 * TICKS, proxy_of=a001)
    a001.proxy = proxy
    broll = Media("Footage/B-roll & cutaways.mp4", duration=30 * TICKS)
    narration = Media("Sound/ナレーション.wav", video=False, duration=15 * TICKS,
                      conformed=f"{CACHE}/Media Cache Files/ナレーション 48000.cfa",
                      peak=f"{CACHE}/Peak Files/ナレーション 48000.pek")
    music = Media("Sound/music bed.mp3", video=False, duration=60 * TICKS)
    title = Media("Stills/title card.png", kind="still", audio=False, duration=43200 * TICKS)
    logo = Media("Stills/logo.psd", kind="still", audio=False, duration=43200 * TICKS)
    timelapse = Media("Stills/Timelapse/timelapse_0001.png", kind="image_sequence", audio=False,
                      duration=TIMELAPSE_FRAMES * FRAME, frames=TIMELAPSE_FRAMES)
    interview = Media("/Volumes/Archive 2019/Interviews/INT_001.mxf", duration=120 * TICKS)
    everything = [a001, proxy, broll, narration, music, title, logo, timelapse, interview]

    opening = Sequence("オープニング")
    opening.put(False, 0, 0, 5 * TICKS, media=title, in_point=STILL_IN)
    opening.put(True, 0, 0, 5 * TICKS, media=music)

    main_seq = Sequence("本編")
    main_seq.put(False, 0, 0, 5 * TICKS, nest=opening)
    main_seq.put(True, 0, 0, 5 * TICKS, nest=opening)
    main_seq.put(False, 0, 5 * TICKS, 11 * TICKS, media=a001, in_point=2 * TICKS)
    main_seq.put(True, 0, 5 * TICKS, 11 * TICKS, media=a001, in_point=2 * TICKS)
    end_of_timelapse = 11 * TICKS + TIMELAPSE_FRAMES * FRAME
    main_seq.put(False, 0, 11 * TICKS, end_of_timelapse, media=timelapse)
    main_seq.put(False, 0, end_of_timelapse, end_of_timelapse + 4 * TICKS, media=interview, in_point=10 * TICKS)
    main_seq.put(True, 0, end_of_timelapse, end_of_timelapse + 4 * TICKS, media=interview, in_point=10 * TICKS)
    main_seq.put(True, 1, 1 * TICKS, 15 * TICKS, media=narration)

    w = Writer()
    items = []
    for m in everything:
        if m.proxy_of is None:  # a proxy has no item of its own in the project panel
            items.append(w.media_master(m)[0])
    for seq in (opening, main_seq):
        items.append(write_sequence_sources(w, seq)[0])
    for seq in (opening, main_seq):
        write_sequence(w, seq)
    for m in everything:
        w.media(m)

    root_item = uid("root")
    listed = "".join(f'\t\t\t\t<Item Index="{i}" ObjectURef="{u}"/>\n' for i, u in enumerate(items))
    history = ('[{&quot;mPath&quot;:&quot;/Volumes/ReelhaulSample/Footage&quot;,'
               '&quot;mName&quot;:&quot;Footage&quot;}]')
    head = ('<?xml version="1.0" encoding="UTF-8" ?>\n<PremiereData Version="3">\n\t<Project ObjectRef="1"/>\n'
            '\t<Project ObjectID="1" ClassID="62ad66dd-0dcd-42da-a660-6d8fbde94876" Version="40">\n'
            '\t\t<Node Version="1">\n\t\t\t<Properties Version="1">\n'
            f'\t\t\t\t<project.settings.lastknowngoodprojectpath>{VOLUME}/Projects/Sample.prproj</project.settings.lastknowngoodprojectpath>\n'
            '\t\t\t\t<MZ.BuildVersion.Created>22.6.2x2 - Mac</MZ.BuildVersion.Created>\n'
            '\t\t\t\t<MZ.BuildVersion.Modified>22.6.2x2 - Mac</MZ.BuildVersion.Modified>\n'
            f'\t\t\t\t<MZ.Prefs.MediaBrowser.History>{history}</MZ.Prefs.MediaBrowser.History>\n'
            '\t\t\t</Properties>\n\t\t</Node>\n'
            f'\t\t<RootProjectItem ObjectURef="{root_item}"/>\n'
            '\t</Project>\n'
            f'\t<RootProjectItem ObjectUID="{root_item}" ClassID="1c307a89-9318-47d7-a583-bf2553736543" Version="1">\n'
            '\t\t<ProjectItem Version="1">\n\t\t\t<Name>Root Bin</Name>\n\t\t</ProjectItem>\n'
            f'\t\t<ProjectItemContainer Version="1">\n\t\t\t<Items Version="1">\n{listed}\t\t\t</Items>\n'
            '\t\t</ProjectItemContainer>\n\t</RootProjectItem>\n')
    tail = ('\t<ExportSettings>\n\t\t<Destination>/Users/editor/Movies/Exports/Sample_v01.mp4</Destination>\n'
            '\t\t<Preset>/Applications/Adobe Media Encoder 2022/MediaIO/systempresets/HD 1080p.epr</Preset>\n'
            '\t</ExportSettings>\n</PremiereData>\n')
    text = head + "".join(w.objects) + tail

    project = os.path.join(ROOT, "Projects", "Sample.prproj")
    with open(project, "wb") as out:
        out.write(gzip.compress(text.encode("utf-8"), compresslevel=9, mtime=0))

    # The files the project names that the sample did not hold before.
    added = {proxy.rel: 60000}
    for n in range(1, TIMELAPSE_FRAMES + 1):
        added[f"Stills/Timelapse/timelapse_{n:04d}.png"] = 3000
    for rel, size in added.items():
        path = os.path.join(ROOT, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(noise(rel, size))


if __name__ == "__main__":
    main()
